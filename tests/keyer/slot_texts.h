// Text files and images for the keyer's tests: texts by slot, converted as
// the converter converts them, and generated at random from the Morse table.
#pragma once

#include <random>
#include <string>

#include "conversion.h"
#include "eprom_image.h"
#include "text_slots.h"

inline std::string image_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline EpromImage image_of_bytes(const std::string& bytes) {
  EpromImage image;
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), image_size)), image.bytes.begin());
  image.held = std::min(bytes.size(), image_size);
  image.file_size = bytes.size();
  return image;
}

inline EpromImage converted_image(const SlotTexts& texts, bool letter_gap) {
  return image_of_bytes(image_string(convert_texts(texts, letter_gap).image));
}

inline SlotTexts texts_with(std::initializer_list<std::pair<int, std::string>> by_slot_number) {
  SlotTexts texts;
  for (const auto& [slot, text] : by_slot_number) texts[static_cast<std::size_t>(slot - 1)] = text;
  return texts;
}

// Texts of up to 255 characters of the Morse table, spaces among them (also
// runs of them), in upper and lower case; some long enough to cross unit
// 4095, some empty.
class TextGenerator {
 public:
  explicit TextGenerator(unsigned seed) : random_(seed) {}

  std::string text() {
    const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789=?/,.-     ";
    // Digits and punctuation are the longest characters: 255 of them cross.
    const std::string long_ones = "0123456789,.?- ";
    const int kind = pick(0, 9);
    if (kind == 0) return "";
    const int length = kind < 4 ? pick(1, 8) : kind < 8 ? pick(1, 120) : pick(200, 255);
    const std::string& characters = kind == 9 ? long_ones : all;
    std::string text;
    for (int i = 0; i < length; ++i) text += characters[static_cast<std::size_t>(pick(0, int(characters.size()) - 1))];
    return text;
  }

  SlotTexts texts() {
    SlotTexts texts;
    for (std::string& text : texts) text = this->text();
    return texts;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::mt19937 random_;
};
