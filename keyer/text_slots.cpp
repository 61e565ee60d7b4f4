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
}  // namespace

FileTexts read_converter_texts(const std::filesystem::path& path) {
  PlainFileReader file;
  const bool opened = is_standard_stream(path) ? file.open_standard_input() : file.open(path);
  if (!opened) {
    const std::string reason = unreadable_reason(path);
    fail_on(path, reason.empty() ? "cannot be opened" : reason);
  }
  FileTexts read;
  for (std::size_t slot = 0; slot < read.texts.size(); ++slot) {
    std::string& text = read.texts[slot];
    std::uint64_t& length = read.lengths[slot];
    auto keep = [&text, &length](std::uint8_t byte, std::size_t) {
      if (++length <= converter_line_length) text += static_cast<char>(byte);
    };
    if (!read_text_line([&file] { return file.next_byte(); }, whole_line, keep))
      fail_unread(path, file.error(), static_cast<int>(slot) + 1);
  }
  return read;
}

FileTexts read_editor_texts(const std::filesystem::path& path) {
  PlainFileReader file;
  open_input(file, path);
  const auto next_byte = [&file, &path] {
    const int byte = file.next_byte();
    if (byte < 0) check_read(file, path);
    return byte;
  };
  FileTexts editor;
  for (std::size_t slot = 0; slot < editor.texts.size(); ++slot) {
    std::string& text = editor.texts[slot];
    std::uint64_t& length = editor.lengths[slot];
    auto keep = [&text, &length](std::uint8_t byte, std::size_t) {
      if (++length <= editor_text_length) text += static_cast<char>(byte);
    };
    if (!read_text_line(next_byte, whole_line, keep)) fail_short(path, static_cast<int>(slot) + 1);
  }
  return editor;
}

std::string text_file_bytes(const SlotTexts& texts) {
  std::string bytes;
  for (const std::string& text : texts) write_text_line(text, std::back_inserter(bytes));
  return bytes;
}
