// TASTEL: turns the 128 texts of "tastel.txt" into the EPROM image
// "tastel.dat", showing every text and every bit screen on the way.
#pragma once

void tastel_main();
