/*
 * Encodes the slots bank by bank into one image and records how each text fared. convert_texts
 * gives encode_text a callback for every slot, through which note updates that slot's end, cut and
 * skipped characters.
 */
#include "conversion.h"

#include "morse.h"

namespace {
// A character that ends the text by reaching unit 4095 exactly is written,
// but drops the ones after it as well: the next is where the cut is.
void note(SlotConversion& slot, const EncodedCharacter& character, std::string_view text) {
  if (character.written) slot.end_unit = character.counter;
  if (!character.written) slot.cut = SlotConversion::Cut{character.index, character.ch};
  const std::size_t next = character.index + 1;
  // If the character at index 99 ends exactly at unit 4095, a text of 120 bytes is cut at index
  // 100, while one of 100 bytes lost nothing and gets no cut.
  if (character.written && character.ends_text && next < text.size())
    slot.cut = SlotConversion::Cut{next, static_cast<std::uint8_t>(text[next])};
  if (character.units > 0) return;
  // Counts every occurrence but lists the byte once: "##" gives a count of 2 and the list "#".
  ++slot.skipped_count;
  if (slot.skipped.find(static_cast<char>(character.ch)) == std::string::npos)
    slot.skipped += static_cast<char>(character.ch);
}
}  // namespace

Conversion convert_texts(const SlotTexts& texts, bool letter_gap) {
  Conversion conversion;
  conversion.image.reserve(image_size);
  BankAccumulator bank{};
  for (int bank_number = 0; bank_number < bank_count; ++bank_number) {
    // The accumulator is reused, and leftover weights would add into the next bank.
    clear_bank(bank);
    for (int bit = 0; bit < bits_per_bank; ++bit) {
      const auto index = static_cast<std::size_t>(Slot{bank_number, bit}.number() - 1);
      SlotConversion& slot = conversion.slots[index];
      const std::string& text = texts[index];
      encode_text(text, bit, bank, letter_gap, [&slot, &text](const EncodedCharacter& c) { note(slot, c, text); });
    }
    const BankBytes bytes = bank_bytes(bank);
    conversion.image.insert(conversion.image.end(), bytes.begin(), bytes.end());
  }
  return conversion;
}
