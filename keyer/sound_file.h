// Sound files written with libsndfile while the sound is rendered, block by
// block, so that a long play costs no memory: the format follows the file's
// extension.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "file_replacement.h"

// The libsndfile format for .wav (16-bit PCM; RF64 when `frames` samples
// would not fit into the 4 GiB of a WAV), .flac (16-bit) or .ogg (Vorbis),
// in any case of letters, and WAV for standard output ("-"); nullopt for
// any other name.
std::optional<int> sound_format_for(const std::filesystem::path& path, std::int64_t frames);

// libsndfile goes back to complete the header, so it writes into an unnamed
// temporary file (beside the output where the file system allows it), which
// finish() then copies into the output as every output is replaced; an
// output that cannot be replaced is refused before the first sample.
// CommandError (exit 1) naming the output when anything fails; an output
// not finished is left as it was. Standard output ("-") gets the file
// when it is complete.
class SoundFileWriter {
 public:
  SoundFileWriter(const std::filesystem::path& output, int rate, int format, std::ostream& standard_output);
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  void write(std::span<const std::int16_t> samples);
  void finish();

 private:
  [[noreturn]] void fail(const std::string& reason) const;
  void copy_to_output();

  std::filesystem::path output_;
  std::ostream& standard_output_;
  FileReplacement replacement_;
  std::FILE* spool_ = nullptr;
  SNDFILE* sound_ = nullptr;
};
