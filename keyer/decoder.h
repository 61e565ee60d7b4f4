// Reads the texts back out of an image, by the converter's encoding rules:
// a dot is 1 unit key down, a dash 3, the elements of a character 1 unit
// apart; every character ends with the letter gap (3 units, or 4 with the
// longer gap) and a space adds 4 (or 5) more; a text starts at unit 5, and
// no character reaches past unit 4094.
//
// The contract: for every image the converter can write, converting the
// decoded texts with the detected letter gap gives back the identical image.
// What the converter cannot have written is named unit by unit and marked in
// the text with a character outside the Morse table, so it converts to
// nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "bit_plane.h"
#include "eprom_image.h"

inline constexpr char unreadable_mark = '#';

// A place that cannot be read. Kept as numbers: a dump full of noise has
// thousands, and most belong to the reading that is thrown away.
struct PlaneProblem {
  enum class Kind {
    before_texts,    // key down in units 0..4
    in_last_unit,    // key down in unit 4095
    bad_run,         // a key-down run of `size` units
    no_character,    // the signs of `size` (a leading 1, then 1 for each dash)
    bad_pause,       // a pause of `size` units between characters
    leading_pause,   // a pause of `size` units before the first character
    late_key,        // key down after a pause of `size` units that is no word gap, longer than a play waits
    no_room,         // a character without room for its letter gap before 4095
    too_many,        // a 256th character
  };
  int unit;
  Kind kind;
  std::size_t size = 0;
};

// The problem in words, for the reading it was found in.
std::string problem_reason(const PlaneProblem& problem, bool letter_gap);

struct DecodedText {
  std::string text;  // code page 437 bytes
  // The unit counter after the last character (0 for an empty plane): the
  // units the text takes, as the converter counts them.
  int end_unit = 0;
  std::vector<PlaneProblem> problems;  // in unit order
};

DecodedText decode_plane(const UnitPlane& plane, bool letter_gap);

enum class GapStyle { short_gap, long_gap, cannot_tell };

struct DecodedImage {
  GapStyle style = GapStyle::cannot_tell;
  // The reading the texts were decoded with: the longer letter gap or not.
  bool letter_gap = false;
  std::array<DecodedText, slot_count> slots;
  std::size_t problem_count() const;
};

// Decodes every slot in both readings and keeps the one with fewer places
// that cannot be read; when both read alike, the style cannot be told and
// the short gap is used, which converts to the same image.
DecodedImage decode_image(const EpromImage& image);

// The letter gap style in words, such as "3 units (convert without
// --long-gaps)".
std::string describe_style(GapStyle style);
