#include "play_plan.h"

#include <algorithm>

#include "decoder.h"
#include "morse.h"

namespace {
// The encoder tells where each character ends; a character outside the
// Morse table takes no units and starts where the next one does.
PlayPlan encoded(const std::string& text, bool letter_gap) {
  PlayPlan plan;
  plan.text = text;
  plan.character_starts.assign(text.size(), unit_limit);
  BankAccumulator bank;
  clear_bank(bank);
  int start = first_text_unit;
  encode_text(text, 0, bank, letter_gap, [&plan, &start](const EncodedCharacter& character) {
    plan.character_starts[character.index] = start;
    if (character.written) start = character.counter;
  });
  const BankBytes bytes = bank_bytes(bank);
  plan.plane = unit_plane(bytes, 0);
  plan.extent = play_extent(plan.plane);
  return plan;
}
}  // namespace

std::size_t PlayPlan::character_at(int unit) const {
  const auto after = std::upper_bound(character_starts.begin(), character_starts.end(), unit);
  return after == character_starts.begin() ? text.size() : static_cast<std::size_t>(after - character_starts.begin() - 1);
}

// Encoding the decoded text again gives the places of its characters; the
// plane played is the image's own.
PlayPlan plan_of_slot(const EpromImage& image, Slot slot) {
  const DecodedImage decoded = decode_image(image);
  PlayPlan plan = encoded(decoded.slots[static_cast<std::size_t>(slot.number() - 1)].text, decoded.letter_gap);
  plan.plane = slot_plane(image, slot);
  plan.extent = play_extent(plan.plane);
  return plan;
}

PlayPlan plan_of_text(const std::string& text, bool letter_gap) { return encoded(text, letter_gap); }
