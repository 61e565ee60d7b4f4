// The speed setting: the user sets the length of a time unit by ear while a
// test signal repeats at the current setting.
#pragma once

#include <cstdint>

// Plays the test signal over and over from unit_ms milliseconds per unit,
// takes at most one key between two passes ("+" faster, "-" slower) and
// returns, tone off, on "0" with the length set, within 5..100000.
std::int32_t set_speed(std::int32_t unit_ms);
