// How the player reads an image: where a bank starts, which flag of each
// byte a bit number selects, and how far a play of that plane goes. Shared by
// live play and by anything that renders a play offline.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "geometry.h"

// A run of more silent units than this, one after another, ends a play.
inline constexpr int longest_pause_units = 30;

// One flag (0 or 1) per time unit of a bank.
using UnitPlane = std::array<std::uint8_t, units_per_bank>;

// The byte position of a bank: bank x 4096 as an unsigned 16-bit value,
// widened, so banks 8..15 (32768 and above) are reached like the others.
std::uint32_t bank_offset(std::int16_t bank);

// The plane of a bit number: each byte shifted right by the lowest five bits
// of the number's two's complement, masked with 1. So 0..7 select a bit, 32
// plays like 0, and 8..31 give a plane of zeros.
UnitPlane unit_plane(std::span<const std::uint8_t, units_per_bank> bank_bytes, std::int16_t bit);

// How far a play goes: up to and including the 31st silent unit in a row,
// or over the whole bank when no such run comes; in that case the player
// switches the tone off once more after the last unit.
struct PlayExtent {
  int units;
  bool runs_to_end;
};
PlayExtent play_extent(const UnitPlane& plane);
