/*
 * Converts between lines of UTF-8 and slot texts in code page 437. On import a line is read with
 * its first bytes kept, turned into a text character by character, and then checked for its
 * length; on export each slot text is cleaned of line feeds and becomes one line. What cannot be
 * carried over exactly adds a warning with its line and column to the result, and only surplus
 * lines with text or a failed read end the import.
 */
#include "plain_lines.h"

#include <optional>

#include "characters.h"
#include "command_error.h"
#include "cp437.h"
#include "input_file.h"
#include "line_reader.h"
#include "utf8.h"
#include "text_lines.h"
#include "visible_text.h"

namespace {
constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
}  // namespace

// `at` ends after the last byte taken.
std::string imported_text(std::string_view line, std::size_t line_number, std::size_t& at,
                          std::vector<LineWarning>& warnings) {
  std::string text;
  std::size_t column = 0;
  // Counts the bytes of the text made so far, so that characters left out take no room and later
  // ones move up.
  for (at = 0; at < line.size() && text.size() < editor_text_length;) {
    ++column;
    const std::size_t start = at;
    const Utf8Sequence character = decode_utf8(line.substr(at));
    at += character.length;
    if (!character.valid) {
      text += line[start];
      const auto raw = static_cast<std::uint8_t>(line[start]);
      warnings.push_back({line_number, column, "byte " + hex_number(raw, 2) + " is no UTF-8; kept as the code page 437 '" +
                                                   shown_character(raw) + "'"});
      continue;
    }
    // Code points below 0x80 keep their value as the byte; the others are looked up and may have
    // none.
    const std::optional<std::uint8_t> byte =
        character.code_point < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(character.code_point))
                                    : cp437_byte(character.code_point);
    if (!byte) {
      warnings.push_back({line_number, column, "'" + visible_text(line.substr(start, at - start)) +
                                                   "' has no code page 437 character; left out"});
      continue;
    }
    text += static_cast<char>(*byte);
    if (!in_morse_table(*byte))
      warnings.push_back({line_number, column,
                          "'" + shown_character(*byte) + "' is not in the Morse table; the converter skips it"});
  }
  return text;
}

namespace {
// One warning for a line longer than the converter reads; the length of a
// line cut while it was read counts its UTF-8 characters.
void warn_of_length(const ReadLine& line, std::size_t bytes_taken, std::size_t text_length, std::size_t line_number,
                    std::vector<LineWarning>& warnings) {
  // Bytes are left over when the text was full before the line ended. The text's own size then
  // says nothing of the line's length, so the count made while reading is used.
  const bool cut = bytes_taken < line.length;
  const std::uint64_t characters = cut ? line.starts : text_length;
  if (characters <= converter_line_length) return;
  std::string message = std::to_string(characters) + " characters; ";
  if (cut) message += "the editor keeps the first " + std::to_string(editor_text_length) + ", and ";
  warnings.push_back({line_number, 0, message + "the converter reads only the first " + std::to_string(converter_line_length)});
}

[[noreturn]] void fail_too_many(const std::filesystem::path& path, std::size_t line_number) {
  fail_on(path, "line " + std::to_string(line_number) + " holds text, but there are only " + std::to_string(slot_count) +
                    " slots");
}
// The byte-order mark some Windows editors put before UTF-8 text is no
// character of the first line.
void skip_byte_order_mark(ReadLine& line) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (!line.kept.starts_with(mark)) return;
  // The mark is three bytes but one character: EF starts it, while BB and BF lie in 0x80..0xBF. So
  // the length falls by 3 and the starts by 1, and both counts still match the bytes kept.
  line.kept.erase(0, mark.size());
  line.length -= mark.size();
  line.starts -= 1;
}
}  // namespace

// A character takes four bytes of UTF-8 at most, so those kept of a line
// hold all the characters the editor keeps.
ImportedLines import_plain_lines(const std::filesystem::path& path) {
  LineReader reader(path);
  ImportedLines imported;
  ReadLine line;
  std::size_t line_number = 0;
  while (reader.next(line, 4 * editor_text_length)) {
    ++line_number;
    // Checked before texts is indexed below, which has no place for such a line. Empty lines after
    // the last slot are passed over, so blank lines at the end of a file do no harm.
    if (line_number > static_cast<std::size_t>(slot_count)) {
      if (line.length > 0) fail_too_many(path, line_number);
      continue;
    }
    // Must come before the conversion, which would otherwise take the mark for a character of the
    // text.
    if (line_number == 1) skip_byte_order_mark(line);
    std::size_t bytes_taken = 0;
    std::string& text = imported.texts[line_number - 1];
    text = imported_text(line.kept, line_number, bytes_taken, imported.warnings);
    warn_of_length(line, bytes_taken, text.size(), line_number, imported.warnings);
  }
  // No line was read at all; a file with a single line end has one empty line and gets no such
  // warning.
  if (line_number == 0) imported.warnings.push_back({0, 0, "is empty; every text is blank"});
  return imported;
}

ExportedLines export_plain_lines(const FileTexts& editor) {
  ExportedLines exported;
  for (std::size_t slot = 0; slot < editor.texts.size(); ++slot) {
    std::string_view text = editor.texts[slot];
    // Slot 0 has no line before it, so a line feed at its start is no rest of a line end and gets
    // the warning below.
    if (slot > 0 && !text.empty() && text.front() == line_feed) text.remove_prefix(1);
    // Tested after the line feed is gone, so that a later slot holding a line feed and a space
    // also gives an empty line.
    if (text == " ") text = {};
    std::string kept;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] != line_feed) {
        kept += text[at];
      } else {
        // The column counts from the text without its leading line feed: for A, line feed, B the
        // warning names column 2 and AB is kept.
        exported.warnings.push_back({slot + 1, at + 1, "a line feed inside the text cannot be kept; left out"});
      }
    }
    exported.text += editor_text(kept) + line_feed;
    if (editor.lengths[slot] > editor_text_length)
      exported.warnings.push_back({slot + 1, 0, std::to_string(editor.lengths[slot]) + " characters; the editor keeps "
                                                "only the first " + std::to_string(editor_text_length) + ", cut there"});
  }
  return exported;
}

std::string warning_line(const std::filesystem::path& path, const LineWarning& warning) {
  if (warning.line == 0) return input_name(path) + ": " + warning.message;
  std::string line = input_name(path) + ":" + std::to_string(warning.line) + ":";
  if (warning.column > 0) line += std::to_string(warning.column) + ":";
  return line + " " + warning.message;
}
