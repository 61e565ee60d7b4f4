// Morse encoding of the texts and the bank image: each character becomes a
// train of time units, the eight texts of a bank lie side by side in the
// eight bits of 4096 bytes, and the banks go one after another to the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "geometry.h"

// Units 0..4 of every bank stay key up; a text starts at unit 5.
inline constexpr int first_text_unit = 5;
// The counter may reach 4095 but unit 4095 itself is never written.
inline constexpr int unit_limit = 4095;

// One word per time unit of the bank being built; bit t is text (bank, t).
using BankAccumulator = std::array<std::uint16_t, units_per_bank>;
// The bank as it goes to the image: one byte per time unit.
using BankBytes = std::array<std::uint8_t, units_per_bank>;

// A string of '1' (key down) and '0' (key up), one per time unit.
struct UnitPattern {
  std::array<char, 23> units{};
  std::size_t length = 0;
  std::string_view text() const { return {units.data(), length}; }
};

UnitPattern morse_pattern(std::uint8_t ch, bool letter_gap);

void clear_bank(BankAccumulator& bank);

// One character as the encoder handled it, in text order. The characters
// after one that ends the text are not handled at all.
struct EncodedCharacter {
  std::size_t index;   // its place in the text, from 0
  std::uint8_t ch;
  std::size_t units;   // the length of its pattern; 0 outside the table
  int counter;         // the unit counter after it: above 4095 when it did not fit
  bool written;        // false when it did not fit and was dropped whole
  bool ends_text;      // the counter reached 4095
};
using CharacterHandled = std::function<void(const EncodedCharacter&)>;

// Lays the text into the bank with the weight of the bit and tells `handled`
// about every character it handles (TASTEL echoes them and shows the
// counter). Touches nothing else.
void encode_text(std::string_view text, int bit, BankAccumulator& bank, bool letter_gap,
                 const CharacterHandled& handled = {});

// The low bytes of the bank's 4096 words, as the image holds them.
BankBytes bank_bytes(const BankAccumulator& bank);
