/*
 * Translates between code page 437 bytes and Unicode. The tables go from byte to glyph only; the
 * way back searches them through cp437_glyph, so both directions stay in step, and the string
 * functions work character by character on top of these two.
 */
#include "cp437.h"

#include "utf8.h"

#include <array>

namespace {
// Glyphs of bytes 0x00..0x1F, then 0x7F, then 0x80..0xFF.
constexpr std::array<char32_t, 32> low_glyphs = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

constexpr char32_t house = U'\u2302';

// In byte order, 16 to a row: the fourth row starts at 0xB0, so index 0x30 is the light shade.
constexpr std::u32string_view high_glyphs =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// A character lost or added would shift the glyph of every byte after it.
static_assert(high_glyphs.size() == 128);

}  // namespace

char32_t cp437_glyph(std::uint8_t byte) {
  if (byte < 0x20) return low_glyphs[byte];
  if (byte == 0x7F) return house;
  if (byte < 0x80) return byte;
  return high_glyphs[byte - 0x80];
}

std::optional<std::uint8_t> cp437_byte(char32_t code_point) {
  // 0x7F is left out because that byte shows the house, so code point 0x7F has no byte.
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  if (code_point == U'\u03B2') return 0xE1;  // beta shares the sharp s
  // An int counter, since a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte)
    if (byte != 0 && cp437_glyph(static_cast<std::uint8_t>(byte)) == code_point) return static_cast<std::uint8_t>(byte);
  return std::nullopt;
}

std::string cp437(std::string_view utf8) {
  std::string bytes;
  for (std::size_t pos = 0; pos < utf8.size();) {
    // A malformed byte stands for itself.
    const Utf8Sequence sequence = decode_utf8(utf8.substr(pos));
    pos += sequence.length;
    const char32_t code = sequence.code_point;
    // Copied without a lookup, so control characters such as a line feed survive; cp437_byte would
    // find no byte for them.
    if (code < 0x80) {
      bytes.push_back(static_cast<char>(code));
    } else {
      bytes.push_back(static_cast<char>(cp437_byte(code).value_or('?')));
    }
  }
  return bytes;
}

// A count of 0 or less gives an empty string.
std::string cp437_repeated(std::string_view utf8, int count) {
  const std::string one = cp437(utf8);
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += one;
  return bytes;
}

// Not an exact reverse of cp437: a line feed, byte 0x0A, comes out as its glyph U+25D9.
std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : bytes) append_utf8(out, cp437_glyph(byte));
  return out;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    // Three bytes hold 16 bits, hence the limit to the Basic Multilingual Plane: U+2592 becomes E2
    // 96 92.
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}
