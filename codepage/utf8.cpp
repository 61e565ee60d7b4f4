#include "utf8.h"

#include <cstdint>

namespace {
bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte starts; 1 for a byte that can
// start none (C0, C1 and F5..FF could only start overlong or too large
// forms).
std::size_t sequence_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool is_character(char32_t code_point, std::size_t length) {
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  return code_point >= smallest[length] && !(code_point >= 0xD800 && code_point <= 0xDFFF) && code_point <= 0x10FFFF;
}
}  // namespace

Utf8Sequence decode_utf8(std::string_view bytes, Utf8Input input) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const Utf8Sequence malformed{lead, 1, false};
  if (lead < 0x80) return {lead, 1, true};
  const std::size_t length = sequence_length(lead);
  if (length == 1) return malformed;
  for (std::size_t i = 1; i < length && i < bytes.size(); ++i)
    if (!is_continuation(static_cast<std::uint8_t>(bytes[i]))) return malformed;
  if (bytes.size() < length) return input == Utf8Input::more_may_follow ? Utf8Sequence{lead, 0, false} : malformed;
  char32_t code_point = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) code_point = code_point << 6 | (static_cast<std::uint8_t>(bytes[i]) & 0x3Fu);
  if (!is_character(code_point, length)) return malformed;
  return {code_point, length, true};
}
