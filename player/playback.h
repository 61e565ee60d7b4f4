// Playing the image file "tastel.dat": one bank is read into memory, and any
// of its bit planes is sounded one time unit after the other.
#pragma once

#include <array>
#include <cstdint>

#include "console.h"
#include "geometry.h"
#include "plain_file_reader.h"

// What a run keeps between its prompts: the image and the bank read last,
// indexed by time unit (0..4095).
struct Player {
  PlainFileReader image{check_stop_request};
  std::array<std::uint8_t, units_per_bank> bank_bytes{};
};

// Opens the image for reading; false when it cannot be opened.
bool open_image(Player& player);
// Closes the image; run-time error 103 when it was never opened.
void close_image(Player& player);

// Asks for a bank (0..15 selects one, anything else ends the run).
std::int16_t ask_bank();
// Reads the bank's 4096 bytes into memory: 103 when the image is not open,
// 100 when the image ends before the bank does.
void load_bank(Player& player, std::int16_t bank);
// Asks for a bit of the loaded bank (-1 leads back to the bank prompt).
std::int16_t ask_bit(std::int16_t bank);
// Builds the plane of that bit and sounds it, unit_ms for each unit, until
// 31 silent units follow one another or the bank ends.
void play_bit(const Player& player, std::int16_t bit, std::int32_t unit_ms);
