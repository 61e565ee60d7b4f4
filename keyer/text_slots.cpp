#include "text_slots.h"

#include <cstring>

#include "command_error.h"
#include "input_file.h"
#include "text_file.h"

namespace {
constexpr char carriage_return = '\r';

[[noreturn]] void fail_short(const std::filesystem::path& path, int line) {
  fail_on(path, "ends in line " + std::to_string(line) +
                    " before its carriage return; a text file holds 128 lines, each ended by one");
}
// A read error is no short file.
[[noreturn]] void fail_unread(const std::filesystem::path& path, int error, int line) {
  if (error != 0) fail_on(path, std::string("cannot be read: ") + std::strerror(error));
  fail_short(path, line);
}
}  // namespace

SlotTexts read_converter_texts(const std::filesystem::path& path) {
  TextFile file;
  if (!file.open(path)) {
    const std::string reason = unreadable_reason(path);
    fail_on(path, reason.empty() ? "cannot be opened" : reason);
  }
  SlotTexts texts;
  TextLine line;
  for (int slot = 0; slot < slot_count; ++slot) {
    if (!file.read_line(line)) fail_unread(path, file.error(), slot + 1);
    texts[static_cast<std::size_t>(slot)] = line.text();
  }
  return texts;
}

SlotTexts read_whole_texts(const std::filesystem::path& path) {
  const std::string bytes = read_whole_input_file(path);
  SlotTexts texts;
  std::size_t from = 0;
  for (int slot = 0; slot < slot_count; ++slot) {
    const std::size_t end = bytes.find(carriage_return, from);
    if (end == std::string::npos) fail_short(path, slot + 1);
    texts[static_cast<std::size_t>(slot)] = bytes.substr(from, end - from);
    from = end + 1;
  }
  return texts;
}

std::string text_file_bytes(const SlotTexts& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += (text.empty() ? std::string(" ") : text) + carriage_return;
  return bytes;
}
