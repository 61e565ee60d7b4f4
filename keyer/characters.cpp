#include "characters.h"

#include <cstdio>

#include "cp437.h"
#include "morse.h"

std::string shown_character(std::uint8_t ch) {
  if (ch >= 0x80) return cp437_to_utf8(std::string(1, static_cast<char>(ch)));
  if (ch >= 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", ch);
  return escaped;
}

std::string shown_text(std::string_view cp437_bytes) {
  std::string shown;
  for (const char byte : cp437_bytes) shown += shown_character(static_cast<std::uint8_t>(byte));
  return shown;
}

std::string editor_text(std::string_view cp437_bytes) {
  std::string line;
  for (const char byte : cp437_bytes) {
    if (static_cast<std::uint8_t>(byte) >= 0x80) {
      line += cp437_to_utf8(std::string(1, byte));
    } else {
      line += byte;
    }
  }
  return line;
}

namespace {
bool continuation(std::string_view bytes, std::size_t at) {
  return at < bytes.size() && (static_cast<std::uint8_t>(bytes[at]) & 0xC0) == 0x80;
}
}  // namespace

Utf8Character next_utf8(std::string_view bytes, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  std::size_t length = 0;
  char32_t code_point = 0;
  if (lead < 0x80) {
    ++at;
    return {lead, true};
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(bytes, at + i)) {
      length = 0;
      break;
    }
    code_point = code_point << 6 | (static_cast<std::uint8_t>(bytes[at + i]) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (length == 0 || code_point < smallest[length] || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
      code_point > 0x10FFFF) {
    ++at;
    return {lead, false};
  }
  at += length;
  return {code_point, true};
}

bool in_morse_table(std::uint8_t ch) { return morse_pattern(ch, false).length > 0; }
