// Converting 128 texts to the image, exactly as the converter program does
// it, without its screens: what each slot used, where a text was cut, and
// which characters had no Morse pattern.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "eprom_image.h"
#include "text_slots.h"

struct SlotConversion {
  // The unit counter after the last character written (5 when nothing was
  // written but characters were handled; 0 for an empty text).
  int end_unit = 0;
  // The first character that was not written because the text reached
  // unit 4095: it did not fit, or the one before it ended there.
  struct Cut {
    std::size_t index;
    std::uint8_t ch;
  };
  std::optional<Cut> cut;
  // Characters outside the Morse table, each once, in the order they came.
  std::string skipped;
  std::size_t skipped_count = 0;
};

struct Conversion {
  std::vector<std::uint8_t> image;  // 65536 bytes
  std::array<SlotConversion, slot_count> slots;
};

Conversion convert_texts(const SlotTexts& texts, bool letter_gap);
