// What `keyer play` sounds: a plane of units and the text it keys, with the
// unit where each character starts, for the status line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bit_plane.h"
#include "eprom_image.h"

struct PlayPlan {
  UnitPlane plane{};
  PlayExtent extent{};
  std::string text;                     // code page 437 bytes
  std::vector<int> character_starts;    // the first unit of each character of text
  // The character keyed at a unit: the last one starting there or before;
  // text.size() before the first.
  std::size_t character_at(int unit) const;
};

// A slot of an image, its text read back as `decode` reads it.
PlayPlan plan_of_slot(const EpromImage& image, Slot slot);

// A text (code page 437) encoded as the converter encodes a slot.
PlayPlan plan_of_text(const std::string& text, bool letter_gap);
