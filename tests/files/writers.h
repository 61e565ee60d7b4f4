// TASTEL's image writer, SILBE's save and keyer's convert, each run whole
// in the calling process, for the tests that put them in folders of every
// kind.
#pragma once

#include <sstream>
#include <string>

#include "console.h"
#include "file_size_signal.h"
#include "headless.h"
#include "keyer.h"
#include "tastel.h"
#include "text_store.h"

inline constexpr int image_bytes = 65536;

// 128 empty lines: the input of a TASTEL run, whose image is then all zero.
inline std::string empty_text_file() { return std::string(128, '\r'); }

// A whole TASTEL run on the headless back end; its exit code. SIGXFSZ is
// ignored, as every program's start does.
inline int run_tastel_headless() {
  ignore_file_size_signal();
  HeadlessBackend backend;
  backend.keys("\rn");
  return run_program(backend, tastel_main);
}

// The texts run_silbe_save writes: 100 characters in every slot, so that
// the file (12928 bytes) is larger than a page of the disk.
inline std::string silbe_text(int slot) { return "NEU" + std::to_string(slot) + std::string(100 - 3 - std::to_string(slot).size(), 'E'); }

inline std::string silbe_saved_file() {
  std::string file;
  for (int slot = 1; slot <= text_slots; ++slot) file += silbe_text(slot) + "\r";
  return file;
}

// SILBE's save of those texts, after the clean-up of its start; 0 or its
// errno.
inline int run_silbe_save() {
  ignore_file_size_signal();
  remove_stale_save_files();
  blank_texts();
  for (int slot = 1; slot <= text_slots; ++slot) {
    const std::string text = silbe_text(slot);
    for (std::size_t i = 0; i < text.size(); ++i) text_cell(slot, static_cast<int>(i) + 1) = static_cast<std::uint8_t>(text[i]);
  }
  return save_text_file();
}

// keyer convert of the texts into the image, replacing what is there; its
// exit code.
inline int run_keyer_convert() {
  ignore_file_size_signal();
  std::ostringstream out, err;
  const char* const argv[] = {"keyer", "convert", "-q", "--force"};
  return run_keyer(4, argv, out, err);
}
