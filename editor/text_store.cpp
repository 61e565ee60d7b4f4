#include "text_store.h"

#include <array>
#include <cerrno>
#include <span>
#include <string>

#include "console.h"
#include "data_file_name.h"
#include "file_replacement.h"
#include "plain_file_reader.h"
#include "text_lines.h"

namespace {
constexpr std::uint8_t space = ' ';
constexpr int max_recovery_files = 1000;

// Indexed by slot - 1, then position - 1.
std::array<std::array<std::uint8_t, text_cells>, text_slots> texts;

// The file is read in blocks, so a huge line costs no memory, and nothing
// after the block that holds the 128th carriage return is read. A line
// longer than a text keeps its first 500 characters.
void read_line(PlainFileReader& file, int slot) {
  const bool ended = read_text_line([&file] { return file.next_byte(); }, text_cells,
                                    [slot](std::uint8_t byte, std::size_t position) {
                                      text_cell(slot, static_cast<int>(position) + 1) = byte;
                                    });
  if (ended) return;
  if (file.error() != 0) raise_runtime_error(file.error(), "load_text_file");
  raise_runtime_error(error_code::read_past_end, "load_text_file");
}

// The file as it is written: cells 1..n of every text, n its last non-blank
// cell (a blank text is a single blank), each line ended by a carriage
// return alone.
std::array<std::uint8_t, text_slots * (text_cells + 1)> file_image;

std::span<const std::uint8_t> build_file_image() {
  auto end = file_image.begin();
  for (const auto& text : texts) {
    std::size_t used = text.size();
    while (used > 0 && text[used - 1] == space) --used;
    end = write_text_line(std::span<const std::uint8_t>(text.data(), used), end);
  }
  return {file_image.data(), static_cast<std::size_t>(end - file_image.begin())};
}

std::filesystem::path recovery_path(int number) {
  std::filesystem::path path = text_file_path();
  path += ".save";
  if (number > 0) path += "." + std::to_string(number);
  return path;
}
}  // namespace

std::uint8_t& text_cell(int slot, int position) { return texts[slot - 1][position - 1]; }

void blank_texts() {
  for (auto& text : texts) text.fill(space);
}

std::filesystem::path text_file_path() { return find_data_file("", text_file_name); }

void remove_stale_save_files() { remove_stale_temporaries(text_file_path()); }

// Only a plain file counts: a directory, a pipe or a device of that name
// could not be read to its end, or not at all, so the texts stay blank.
void load_text_file() {
  PlainFileReader file(check_stop_request);
  if (!file.open(text_file_path())) return;
  for (int slot = 1; slot <= text_slots; ++slot) read_line(file, slot);
  if (const int error = file.close()) raise_runtime_error(error, "load_text_file");
}

int save_text_file() { return replace_file(text_file_path(), build_file_image()); }

int save_recovery_file(std::filesystem::path& written) {
  const std::span<const std::uint8_t> bytes = build_file_image();
  for (int number = 0; number < max_recovery_files; ++number) {
    written = recovery_path(number);
    const int error = write_new_file(written, bytes);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}
