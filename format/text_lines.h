// The text file's lines: 128 texts in slot order, each ended by a carriage
// return alone, in code page 437. One reader and one writer; what TASTEL
// and SILBE differ in (how much of a line each keeps) is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

inline constexpr std::uint8_t line_end = 0x0D;
// TASTEL keeps the first 255 bytes of a line; SILBE keeps as many as a text
// has cells.
inline constexpr std::size_t converter_line_length = 255;
inline constexpr std::size_t whole_line = std::numeric_limits<std::size_t>::max();

// Reads one line from next_byte() (a byte 0..255, negative once the source
// ends or fails) and hands its first `kept` bytes to keep(byte, position);
// the rest up to the carriage return is dropped. False when the source ends
// before the carriage return.
template <typename NextByte, typename Keep>
bool read_text_line(NextByte&& next_byte, std::size_t kept, Keep&& keep) {
  for (std::size_t position = 0;; ++position) {
    const int byte = next_byte();
    if (byte < 0) return false;
    if (byte == line_end) return true;
    if (position < kept) keep(static_cast<std::uint8_t>(byte), position);
  }
}

// Writes one text as its line through `out` and returns it advanced; an
// empty text is written as a single blank, as SILBE saves a blank text.
template <typename Bytes, typename Out>
Out write_text_line(const Bytes& text, Out out) {
  if (text.empty()) *out++ = ' ';
  for (const auto byte : text) *out++ = byte;
  *out++ = static_cast<char>(line_end);
  return out;
}
