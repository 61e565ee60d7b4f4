// TASTEL: turns the 128 texts of "tastel.txt" into the EPROM image
// "tastel.dat", showing every text and every bit screen on the way.
#pragma once

#include "morse.h"

void tastel_main();

// The bit screen's part of encoding: each character handled is echoed at the
// cursor, and the counter line "Speicher N/4095" in row 23 shows the unit
// counter after it.
void echo_encoded_character(const EncodedCharacter& character);
inline constexpr int counter_row = 23;
