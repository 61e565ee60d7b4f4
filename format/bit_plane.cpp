/*
 * Finds where a bank starts, pulls one flag out of each of its bytes, and measures how far the
 * resulting plane plays by scanning it for a long silence.
 */
#include "bit_plane.h"

std::uint32_t bank_offset(std::int16_t bank) {
  // Bank 15 gives 61440; the cast wraps at 65536, so bank 16 gives 0 again.
  return static_cast<std::uint16_t>(bank * units_per_bank);
}

UnitPlane unit_plane(std::span<const std::uint8_t, units_per_bank> bank_bytes, std::int16_t bit) {
  const unsigned shift = static_cast<std::uint16_t>(bit) & 31u;
  UnitPlane plane{};
  for (std::size_t unit = 0; unit < plane.size(); ++unit) {
    const std::uint32_t byte = bank_bytes[unit];
    plane[unit] = static_cast<std::uint8_t>((byte >> shift) & 1u);
  }
  return plane;
}

PlayExtent play_extent(const UnitPlane& plane) {
  int silent_run = 0;
  for (int unit = 0; unit < units_per_bank; ++unit) {
    silent_run = plane[static_cast<std::size_t>(unit)] == 1 ? 0 : silent_run + 1;
    if (silent_run > longest_pause_units) return {unit + 1, false};
  }
  return {units_per_bank, true};
}
