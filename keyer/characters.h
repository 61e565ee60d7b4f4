// The texts are code page 437 bytes; the terminal and a Linux editor speak
// UTF-8. These convert between the two for the tool's output and input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A character for a message: printable ones as their glyph, control bytes
// as \xNN.
std::string shown_character(std::uint8_t ch);
std::string shown_text(std::string_view cp437_bytes);

// "0x" and at least `digits` upper-case hex digits, as programmers show
// addresses, bytes and checksums.
std::string hex_number(std::uint64_t value, int digits);

// A text as a line for an editor: bytes 0x80..0xFF as the UTF-8 of their
// glyph, all others unchanged (a tab stays a tab).
std::string editor_text(std::string_view cp437_bytes);

// Whether the converter has a Morse pattern for the byte.
bool in_morse_table(std::uint8_t ch);
