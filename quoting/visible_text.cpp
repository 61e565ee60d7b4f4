#include "visible_text.h"

#include <cstdint>

namespace {
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;  // 0: the byte at the start is no valid UTF-8
};

// One character of UTF-8: overlong forms, surrogates and values past
// U+10FFFF are no characters.
Decoded decode_one(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

bool turns_text(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void append_hex(std::string& out, std::uint32_t value, int digits) {
  constexpr std::string_view hex = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

void append_c0(std::string& out, char ch) {
  constexpr std::string_view named = "\a\b\t\n\v\f\r\x1b";
  constexpr std::string_view letters = "abtnvfre";
  out += '\\';
  if (const std::size_t at = named.find(ch); at != std::string_view::npos) {
    out += letters[at];
  } else {
    out += 'x';
    append_hex(out, static_cast<unsigned char>(ch), 2);
  }
}
}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded one = decode_one(text);
    if (one.length == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (one.code < 0x20 || one.code == 0x7F) {
      append_c0(out, text[0]);
    } else if ((one.code >= 0x80 && one.code <= 0x9F) || turns_text(one.code)) {
      out += "\\u";
      append_hex(out, static_cast<std::uint32_t>(one.code), 4);
    } else {
      out += text.substr(0, one.length);
    }
    text.remove_prefix(one.length);
  }
  return out;
}
