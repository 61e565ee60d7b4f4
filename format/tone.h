// How a play sounds: the keyer's side tone, and the time unit a player
// starts with.
#pragma once

inline constexpr int tone_hz = 2200;
inline constexpr int default_unit_ms = 130;
