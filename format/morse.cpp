/*
 * Turns text bytes into key-down and key-up units and sums them into the words of one bank. For
 * each character encode_text fetches a pattern, moves the unit counter past it and, if it fits,
 * has add_pattern add the weight of the text's bit. bank_bytes narrows the words once the texts
 * are in. The accumulator is shared by the texts of a bank, so it must be cleared before the first
 * of them.
 */
#include "morse.h"

namespace {
// Each pattern already ends in its own silent units. The longest rows, '0' and ',', have 22 units,
// so with the extra gap unit they just fill the 23 places of UnitPattern.
struct MorseRow {
  char ch;
  const char* units;
};

// Letters are looked up in upper case; every byte not listed here has the
// empty pattern.
constexpr std::array<MorseRow, 43> morse_table{{
    {'A', "10111000"},
    {'B', "111010101000"},
    {'C', "11101011101000"},
    {'D', "1110101000"},
    {'E', "1000"},
    {'F', "101011101000"},
    {'G', "111011101000"},
    {'H', "1010101000"},
    {'I', "101000"},
    {'J', "1011101110111000"},
    {'K', "111010111000"},
    {'L', "101110101000"},
    {'M', "1110111000"},
    {'N', "11101000"},
    {'O', "11101110111000"},
    {'P', "10111011101000"},
    {'Q', "1110111010111000"},
    {'R', "1011101000"},
    {'S', "10101000"},
    {'T', "111000"},
    {'U', "1010111000"},
    {'V', "101010111000"},
    {'W', "101110111000"},
    {'X', "11101010111000"},
    {'Y', "1110101110111000"},
    {'Z', "11101110101000"},
    {'1', "10111011101110111000"},
    {'2', "101011101110111000"},
    {'3', "1010101110111000"},
    {'4', "10101010111000"},
    {'5', "101010101000"},
    {'6', "11101010101000"},
    {'7', "1110111010101000"},
    {'8', "111011101110101000"},
    {'9', "11101110111011101000"},
    {'0', "1110111011101110111000"},
    {'=', "1110101010111000"},
    {'?', "101011101110101000"},
    {' ', "0000"},
    {'/', "1110101011101000"},
    {',', "1110111010101110111000"},
    {'.', "10111010111010111000"},
    {'-', "111010101010111000"},
}};

// Changes ASCII letters only; bytes from 0x80 up stay as they are and match no row.
std::uint8_t upper_case(std::uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}

void add_pattern(const UnitPattern& pattern, int start, int bit, BankAccumulator& bank) {
  const auto weight = static_cast<std::uint16_t>(1u << bit);
  for (std::size_t k = 0; k < pattern.length; ++k) {
    std::uint16_t& word = bank[static_cast<std::size_t>(start) + k];
    // Added, not or-ed: laying two texts on the same bit would carry, 1 + 1 = 2, and set the next
    // text's flag.
    if (pattern.units[k] == '1') word = static_cast<std::uint16_t>(word + weight);
  }
}
}  // namespace

// Searches the table from the top; a byte without a row returns length 0, and then gets no gap
// unit either.
UnitPattern morse_pattern(std::uint8_t ch, bool letter_gap) {
  UnitPattern pattern;
  const std::uint8_t key = upper_case(ch);
  for (const MorseRow& row : morse_table) {
    if (static_cast<std::uint8_t>(row.ch) != key) continue;
    const std::string_view units = row.units;
    units.copy(pattern.units.data(), units.size());
    pattern.length = units.size();
    if (letter_gap) pattern.units[pattern.length++] = '0';
    break;
  }
  return pattern;
}

void clear_bank(BankAccumulator& bank) { bank.fill(0); }

void encode_text(std::string_view text, int bit, BankAccumulator& bank, bool letter_gap,
                 const CharacterHandled& handled) {
  std::int16_t counter = first_text_unit;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto ch = static_cast<std::uint8_t>(text[index]);
    const UnitPattern pattern = morse_pattern(ch, letter_gap);
    const int start = counter;
    // A character starts below 4095 and adds at most 23, so the counter cannot overflow 16 bits.
    // 'A' has 8 units: from 4087 it reaches 4095, is written and ends the text; from 4088 it
    // reaches 4096 and is dropped whole.
    counter = static_cast<std::int16_t>(counter + static_cast<int>(pattern.length));
    const bool written = counter <= unit_limit;
    const bool ends_text = counter >= unit_limit;
    if (written) add_pattern(pattern, start, bit, bank);
    // Reported before the loop ends, so the callback also hears of the character that was dropped.
    if (handled) handled({index, ch, pattern.length, counter, written, ends_text});
    if (ends_text) break;
  }
}

BankBytes bank_bytes(const BankAccumulator& bank) {
  BankBytes bytes{};
  for (std::size_t unit = 0; unit < bank.size(); ++unit) bytes[unit] = static_cast<std::uint8_t>(bank[unit] & 0xFF);
  return bytes;
}
