// Keying for the sound tests and the benchmark: Morse-like rhythms, and
// playing them in real time as the player does.
#pragma once

#include <cstddef>
#include <string>

#include "sound.h"

inline constexpr int keying_hz = 2200;

// Dots and dashes with gaps of one, three and seven units, the given number
// of units long, the last one key up.
std::string morse_like_plane(std::size_t units);

void sleep_until_ms(double ms);

// The console's waits on the terminal end this early.
inline constexpr double console_lead_ms = 20;

// One keying change at its time, given console_lead_ms before it, and
// everything up to it said to be given, as the console does.
void tone_in_real_time(Sound& sound, double at_ms, int hz);

// One event per unit ('1' key down), on absolute deadlines of the steady
// clock as the console's waits keep them (console_lead_ms before the time
// it bears), and a last one key up.
void key_in_real_time(Sound& sound, const std::string& units, double unit_ms);
