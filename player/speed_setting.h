// The speed setting: the user sets the length of a time unit by ear while a
// test signal repeats at the current setting.
#pragma once

#include <cstdint>

// Milliseconds per time unit, kept within 5..100000 by set_speed; every
// later play waits this long for each unit.
extern std::int32_t unit_delay_ms;

// Plays the test signal over and over, takes at most one key between two
// passes ("+" faster, "-" slower) and returns, tone off, on "0".
void set_speed();
