/*
 * Makes code page 437 bytes and numbers readable in messages and editor lines, and answers from
 * the encoder's own table whether a byte has a pattern.
 */
#include "characters.h"

#include <cstdio>

#include "cp437.h"
#include "morse.h"

std::string shown_character(std::uint8_t ch) {
  if (ch >= 0x80) return cp437_to_utf8(std::string(1, static_cast<char>(ch)));
  if (ch >= 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
  char escaped[8];
  // Control bytes and 0x7F end up here; an escape takes four characters and the terminator.
  std::snprintf(escaped, sizeof escaped, "\\x%02X", ch);
  return escaped;
}

std::string hex_number(std::uint64_t value, int digits) {
  // Holds 0x, up to 21 digits and the terminator; a 64-bit value needs 16.
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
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

bool in_morse_table(std::uint8_t ch) { return morse_pattern(ch, false).length > 0; }
