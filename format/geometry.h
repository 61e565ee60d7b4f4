// The EPROM's shape: a 27C512 of 16 banks, each 4096 bytes, one byte per
// time unit; each of the 8 bits of a byte is a text slot of its own. A
// slot's number (1..128) is its line in the text file.
#pragma once

#include <cstddef>

inline constexpr int bank_count = 16;
inline constexpr int bits_per_bank = 8;
inline constexpr int units_per_bank = 4096;
inline constexpr int slot_count = bank_count * bits_per_bank;
inline constexpr std::size_t image_size = static_cast<std::size_t>(bank_count) * units_per_bank;

constexpr int slot_number(int bank, int bit) { return bank * bits_per_bank + bit + 1; }

// A text slot: bank 0..15, bit 0..7.
struct Slot {
  int bank;
  int bit;
  constexpr int number() const { return slot_number(bank, bit); }
  // Slots in file order, from index 0.
  static constexpr Slot of_index(int index) { return {index / bits_per_bank, index % bits_per_bank}; }
};
