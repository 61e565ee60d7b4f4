// Code page 437: the byte set of every text inside the programs. Only the
// terminal presenter and the source literals ever see Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The glyph of a byte; 0x01..0x1F and 0x7F have their PC glyphs, 0 is blank.
char32_t cp437_glyph(std::uint8_t byte);

// The byte that shows this character, if code page 437 has it. Both the
// German sharp s and the Greek beta give 0xE1.
std::optional<std::uint8_t> cp437_byte(char32_t code_point);

// Converts a UTF-8 literal of the sources to code page 437 bytes; a character
// outside the code page becomes '?'.
std::string cp437(std::string_view utf8);

// A character repeated, as code page 437 bytes (frames, shadows).
std::string cp437_repeated(std::string_view utf8, int count);

// The reverse, for test output and terminal drawing.
std::string cp437_to_utf8(std::string_view bytes);
// Appends a character of the Basic Multilingual Plane (every glyph is one)
// as UTF-8.
void append_utf8(std::string& out, char32_t code);
