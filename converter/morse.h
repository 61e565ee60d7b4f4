// Morse encoding of the texts and the bank image: each character becomes a
// train of time units, the eight texts of a bank lie side by side in the
// eight bits of 4096 bytes, and the banks go one after another to the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class ImageFile;

inline constexpr int bank_units = 4096;
// Units 0..4 of every bank stay key up; a text starts at unit 5.
inline constexpr int first_text_unit = 5;
// The counter may reach 4095 but unit 4095 itself is never written.
inline constexpr int unit_limit = 4095;
// Row of the "Speicher N/4095" counter line on the bit screen.
inline constexpr int counter_row = 23;

// One word per time unit of the bank being built; bit t is text (bank, t).
using BankAccumulator = std::array<std::uint16_t, bank_units>;

// A string of '1' (key down) and '0' (key up), one per time unit.
struct UnitPattern {
  std::array<char, 23> units{};
  std::size_t length = 0;
  std::string_view text() const { return {units.data(), length}; }
};

UnitPattern morse_pattern(std::uint8_t ch, bool letter_gap);

void clear_bank(BankAccumulator& bank);

// Lays the text into the bank with the weight of the bit, echoing each
// character handled and keeping the counter line up to date.
void encode_text(std::string_view text, int bit, BankAccumulator& bank, bool letter_gap);

// Appends the low bytes of the bank's 4096 words to the image.
void write_bank(const BankAccumulator& bank, ImageFile& image);
