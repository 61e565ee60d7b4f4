/*
 * Turns a text file into 128 texts and back. Both readers hand read_texts a byte source, a length
 * to keep and a failure handler that throws, and it fills one slot per line. They differ in when a
 * read error is looked at: the converter's reader asks after a line came up short, the editor's as
 * soon as a byte is negative.
 */
#include "text_slots.h"

#include <cstring>
#include <iterator>

#include "command_error.h"
#include "input_file.h"
#include "plain_file_reader.h"
#include "text_lines.h"

namespace {
[[noreturn]] void fail_short(const std::filesystem::path& path, int line) {
  fail_on(input_name(path), "ends in line " + std::to_string(line) +
                    " before its carriage return; a text file holds 128 lines, each ended by one");
}
// A read error is no short file.
[[noreturn]] void fail_unread(const std::filesystem::path& path, int error, int line) {
  if (error != 0) fail_on(path, std::string("cannot be read: ") + std::strerror(error));
  fail_short(path, line);
}

// The 128 lines, the first `kept` bytes of each and every line's whole
// length; `fail` (which throws) is told the slot a line that ends early
// would have filled.
template <typename NextByte, typename Fail>
FileTexts read_texts(NextByte next_byte, std::size_t kept, Fail fail) {
  FileTexts read;
  for (std::size_t slot = 0; slot < read.texts.size(); ++slot) {
    std::string& text = read.texts[slot];
    std::uint64_t& length = read.lengths[slot];
    auto keep = [&text, &length, kept](std::uint8_t byte, std::size_t) {
      // The count goes up before the test, so with 255 kept, byte 255 is stored and byte 256 is
      // counted but dropped.
      if (++length <= kept) text += static_cast<char>(byte);
    };
    if (!read_text_line(next_byte, whole_line, keep)) fail(slot);
  }
  return read;
}
}  // namespace

FileTexts read_converter_texts(const std::filesystem::path& path) {
  PlainFileReader file;
  const bool opened = is_standard_stream(path) ? file.open_standard_input() : file.open(path);
  if (!opened) {
    const std::string reason = unreadable_reason(path);
    fail_on(path, reason.empty() ? "cannot be opened" : reason);
  }
  return read_texts(
      [&file] { return file.next_byte(); }, converter_line_length,
      [&file, &path](std::size_t slot) { fail_unread(path, file.error(), static_cast<int>(slot) + 1); });
}

FileTexts read_editor_texts(const std::filesystem::path& path) {
  PlainFileReader file;
  open_input(file, path);
  const auto next_byte = [&file, &path] {
    const int byte = file.next_byte();
    // A negative byte may mean an error or the end; asking here leaves the handler below to report
    // a short file alone.
    if (byte < 0) check_read(file, path);
    return byte;
  };
  return read_texts(next_byte, editor_text_length,
                    [&path](std::size_t slot) { fail_short(path, static_cast<int>(slot) + 1); });
}

std::string text_file_bytes(const SlotTexts& texts) {
  std::string bytes;
  for (const std::string& text : texts) write_text_line(text, std::back_inserter(bytes));
  return bytes;
}
