#include "decoder.h"

#include <algorithm>
#include <optional>

#include "morse.h"
#include "text_file.h"

namespace {
// A character's elements as a number: a leading 1, then one bit per element
// (1 a dash). The longest characters of the table have 6 elements.
constexpr std::size_t max_elements = 6;
using CharacterCodes = std::array<char, 2 << max_elements>;

CharacterCodes build_character_codes() {
  CharacterCodes codes{};
  for (int byte = 0; byte < 256; ++byte) {
    const auto ch = static_cast<std::uint8_t>(byte);
    if (ch >= 'a' && ch <= 'z') continue;
    const std::string_view units = morse_pattern(ch, false).text();
    if (units.find('1') == std::string_view::npos) continue;
    std::size_t code = 1;
    for (std::size_t at = 0; at < units.size() && units[at] == '1';) {
      const bool dash = units.compare(at, 3, "111") == 0;
      code = code << 1 | (dash ? 1 : 0);
      at += dash ? 4 : 2;
    }
    codes[code] = static_cast<char>(ch);
  }
  return codes;
}

const CharacterCodes character_codes = build_character_codes();

// Key-down units [first, end).
struct Run {
  int first;
  int end;
  int length() const { return end - first; }
};

// The runs of the units that a text can use, 5..4094.
std::vector<Run> text_runs(const UnitPlane& plane) {
  std::vector<Run> runs;
  for (int unit = first_text_unit; unit < unit_limit; ++unit) {
    if (plane[static_cast<std::size_t>(unit)] == 0) continue;
    if (!runs.empty() && runs.back().end == unit) {
      runs.back().end = unit + 1;
    } else {
      runs.push_back({unit, unit + 1});
    }
  }
  return runs;
}

std::string signs_of(const std::vector<Run>& runs, std::size_t from, std::size_t to) {
  std::string signs;
  for (std::size_t i = from; i < to; ++i) signs += runs[i].length() == 1 ? '.' : runs[i].length() == 3 ? '-' : '?';
  return signs;
}

class PlaneReader {
 public:
  PlaneReader(const UnitPlane& plane, bool letter_gap)
      : plane_(plane), letter_gap_units_(letter_gap ? 4 : 3), space_units_(letter_gap ? 5 : 4) {}

  DecodedText read() {
    check_units_before_texts();
    const std::vector<Run> runs = text_runs(plane_);
    int counter = first_text_unit;
    for (std::size_t first = 0; first < runs.size();) {
      std::size_t end = first + 1;
      while (end < runs.size() && runs[end].first == runs[end - 1].end + 1) ++end;
      read_pause(counter, runs[first].first);
      read_character(runs, first, end);
      counter = runs[end - 1].end + letter_gap_units_;
      decoded_.end_unit = counter;
      first = end;
    }
    if (plane_[unit_limit] != 0) mark(unit_limit, "key down in unit 4095, which no text reaches");
    return std::move(decoded_);
  }

 private:
  void check_units_before_texts() {
    for (int unit = 0; unit < first_text_unit; ++unit) {
      if (plane_[static_cast<std::size_t>(unit)] == 0) continue;
      mark(unit, "key down before unit 5, where every text starts");
      return;
    }
  }

  // From the counter after the last character to the next one: word
  // spaces only, each of space_units_.
  void read_pause(int counter, int next) {
    const int pause = next - counter;
    for (int space = 0; space < std::max(pause, 0) / space_units_; ++space) add(' ', counter + space * space_units_);
    if (pause >= 0 && pause % space_units_ == 0) return;
    const int from = counter == first_text_unit ? counter : counter - letter_gap_units_;
    mark(from, "a pause of " + std::to_string(next - from) + " units" + pause_rule(from == first_text_unit));
  }

  std::string pause_rule(bool leading) const {
    const std::string gap = std::to_string(letter_gap_units_);
    const std::string space = std::to_string(space_units_);
    if (leading) return " before the first character, not a run of " + space + "-unit spaces";
    return ", neither a letter gap (" + gap + ") nor a word gap (" + gap + " + " + space + "n)";
  }

  void read_character(const std::vector<Run>& runs, std::size_t first, std::size_t end) {
    const int start = runs[first].first;
    for (std::size_t i = first; i < end; ++i) {
      if (runs[i].length() == 1 || runs[i].length() == 3) continue;
      return mark(runs[i].first,
                  "a key-down run of " + std::to_string(runs[i].length()) + " units, neither a dot (1) nor a dash (3)");
    }
    const std::optional<char> ch = character_of(runs, first, end);
    if (!ch) return mark(start, "the signs " + signs_of(runs, first, end) + " are no character of the Morse table");
    if (runs[end - 1].end + letter_gap_units_ > unit_limit)
      return mark(start, "the character and its letter gap do not fit before unit 4095");
    add(*ch, start);
  }

  static std::optional<char> character_of(const std::vector<Run>& runs, std::size_t first, std::size_t end) {
    if (end - first > max_elements) return std::nullopt;
    std::size_t code = 1;
    for (std::size_t i = first; i < end; ++i) code = code << 1 | (runs[i].length() == 3 ? 1 : 0);
    if (character_codes[code] == 0) return std::nullopt;
    return character_codes[code];
  }

  void mark(int unit, std::string reason) {
    decoded_.problems.push_back({unit, std::move(reason)});
    add(unreadable_mark, unit);
  }

  // The converter reads no more than 255 characters of a line.
  void add(char ch, int unit) {
    if (decoded_.text.size() == max_line_length)
      decoded_.problems.push_back({unit, "a 256th character, more than the converter reads of a line"});
    decoded_.text += ch;
  }

  const UnitPlane& plane_;
  const int letter_gap_units_;
  const int space_units_;
  DecodedText decoded_;
};

std::size_t problems_in(const std::array<DecodedText, slot_count>& slots) {
  std::size_t count = 0;
  for (const DecodedText& slot : slots) count += slot.problems.size();
  return count;
}
}  // namespace

DecodedText decode_plane(const UnitPlane& plane, bool letter_gap) { return PlaneReader(plane, letter_gap).read(); }

std::size_t DecodedImage::problem_count() const { return problems_in(slots); }

DecodedImage decode_image(const EpromImage& image) {
  DecodedImage short_reading;
  DecodedImage long_reading;
  long_reading.letter_gap = true;
  for (int index = 0; index < slot_count; ++index) {
    const UnitPlane plane = slot_plane(image, Slot::of_index(index));
    short_reading.slots[static_cast<std::size_t>(index)] = decode_plane(plane, false);
    long_reading.slots[static_cast<std::size_t>(index)] = decode_plane(plane, true);
  }
  const std::size_t short_problems = short_reading.problem_count();
  const std::size_t long_problems = long_reading.problem_count();
  if (long_problems < short_problems) {
    long_reading.style = GapStyle::long_gap;
    return long_reading;
  }
  short_reading.style = short_problems < long_problems ? GapStyle::short_gap : GapStyle::cannot_tell;
  return short_reading;
}

std::string describe_style(GapStyle style) {
  switch (style) {
    case GapStyle::short_gap:
      return "3 units (convert without --long-gaps)";
    case GapStyle::long_gap:
      return "4 units (convert with --long-gaps)";
    case GapStyle::cannot_tell:
      break;
  }
  return "cannot be told: no slot shows it";
}
