/*
 * Takes the text from the front one UTF-8 sequence at a time and appends it to the result either
 * unchanged or as an escape in plain ASCII.
 */
#include "visible_text.h"

#include <cstdint>

#include "utf8.h"

namespace {
bool turns_text(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Goes from the highest digit down, so leading zeros stay: 0x9B with 4 digits is shifted by 12, 8,
// 4 and 0 and gives 009b.
void append_hex(std::string& out, std::uint32_t value, int digits) {
  constexpr std::string_view hex = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

void append_c0(std::string& out, char ch) {
  // The two strings run in parallel: ESC at index 7 gives e. NUL is not among them and becomes
  // \x00.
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
    const Utf8Sequence one = decode_utf8(text);
    if (!one.valid) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(text[0]), 2);
      // Only one byte goes, so a good character right after a stray byte is still decoded.
      text.remove_prefix(1);
      continue;
    }
    const char32_t code = one.code_point;
    if (code < 0x20 || code == 0x7F) {
      append_c0(out, text[0]);
    } else if ((code >= 0x80 && code <= 0x9F) || turns_text(code)) {
      out += "\\u";
      append_hex(out, static_cast<std::uint32_t>(code), 4);
    } else {
      out += text.substr(0, one.length);
    }
    text.remove_prefix(one.length);
  }
  return out;
}
