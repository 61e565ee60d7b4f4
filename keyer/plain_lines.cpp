#include "plain_lines.h"

#include <cstdio>
#include <optional>

#include "characters.h"
#include "command_error.h"
#include "cp437.h"
#include "text_lines.h"

namespace {
constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';

// The lines of the input, their line ends taken off; a last line without
// its end counts only when it holds something.
std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", from);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(from));
      break;
    }
    lines.push_back(bytes.substr(from, end - from));
    from = end + 1;
    if (bytes[end] == carriage_return && from < bytes.size() && bytes[from] == line_feed) ++from;
  }
  return lines;
}

std::string hex_byte(std::uint8_t byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return hex;
}

std::string to_cp437(std::string_view line, std::size_t line_number, std::vector<LineWarning>& warnings) {
  std::string text;
  std::size_t column = 0;
  for (std::size_t at = 0; at < line.size();) {
    ++column;
    const std::size_t start = at;
    const Utf8Character character = next_utf8(line, at);
    if (!character.valid) {
      text += line[start];
      const auto raw = static_cast<std::uint8_t>(line[start]);
      warnings.push_back({line_number, column, "byte " + hex_byte(raw) + " is no UTF-8; kept as the code page 437 '" +
                                                   shown_character(raw) + "'"});
      continue;
    }
    const std::optional<std::uint8_t> byte =
        character.code_point < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(character.code_point))
                                    : cp437_byte(character.code_point);
    if (!byte) {
      warnings.push_back({line_number, column, "'" + std::string(line.substr(start, at - start)) +
                                                   "' has no code page 437 character; left out"});
      continue;
    }
    text += static_cast<char>(*byte);
    if (!in_morse_table(*byte))
      warnings.push_back({line_number, column,
                          "'" + shown_character(*byte) + "' is not in the Morse table; the converter skips it"});
  }
  if (text.size() > converter_line_length)
    warnings.push_back({line_number, 0, std::to_string(text.size()) + " characters; the converter reads only the first " +
                                            std::to_string(converter_line_length)});
  return text;
}
}  // namespace

ImportedLines import_plain_lines(const std::filesystem::path& path, std::string_view bytes) {
  const std::vector<std::string_view> lines = split_lines(bytes);
  for (std::size_t extra = slot_count; extra < lines.size(); ++extra)
    if (!lines[extra].empty())
      fail_on(path, "line " + std::to_string(extra + 1) + " holds text, but there are only " +
                        std::to_string(slot_count) + " slots");
  ImportedLines imported;
  for (std::size_t slot = 0; slot < lines.size() && slot < static_cast<std::size_t>(slot_count); ++slot)
    imported.texts[slot] = to_cp437(lines[slot], slot + 1, imported.warnings);
  return imported;
}

ExportedLines export_plain_lines(const SlotTexts& texts) {
  ExportedLines exported;
  for (std::size_t slot = 0; slot < texts.size(); ++slot) {
    std::string_view text = texts[slot];
    if (slot > 0 && !text.empty() && text.front() == line_feed) text.remove_prefix(1);
    if (text == " ") text = {};
    std::string kept;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] != line_feed) {
        kept += text[at];
      } else {
        exported.warnings.push_back({slot + 1, at + 1, "a line feed inside the text cannot be kept; left out"});
      }
    }
    exported.text += editor_text(kept) + line_feed;
  }
  return exported;
}

std::string warning_line(const std::filesystem::path& path, const LineWarning& warning) {
  std::string line = path.string() + ":" + std::to_string(warning.line) + ":";
  if (warning.column > 0) line += std::to_string(warning.column) + ":";
  return line + " " + warning.message;
}
