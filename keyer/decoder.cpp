/*
 * Finds the Morse characters in the bit plane of a slot and turns them back into text, with a list
 * of the places that cannot be read. A plane is first cut into groups of signs, which needs no
 * knowledge of the letter gap; a reader then walks the groups with a unit counter and checks the
 * pauses against one of the two gaps. For a whole image both readings are made from the same
 * groups, and the one with fewer problems is kept for all slots together.
 */
#include "decoder.h"

#include <algorithm>
#include <optional>

#include "morse.h"
#include "text_lines.h"

namespace {
// A character's elements as a number: a leading 1, then one bit per element
// (1 a dash). The longest characters of the table have 6 elements.
constexpr std::size_t max_elements = 6;
using CharacterCodes = std::array<char, 2 << max_elements>;
// The most signs a code can name in a problem.
constexpr std::size_t max_named_signs = 62;

// Inverts morse_pattern by walking the key-down units of each byte's pattern. The units 10111 give
// a dot (code 1 becomes binary 10), then a dash (binary 101), so the byte is stored at index 5.
// Entries that no byte fills stay 0, which later means "no character".
CharacterCodes build_character_codes() {
  CharacterCodes codes{};
  for (int byte = 0; byte < 256; ++byte) {
    const auto ch = static_cast<std::uint8_t>(byte);
    // Bytes are taken in rising order and a later one overwrites an earlier one with the same
    // code, so a small letter with its capital's pattern would replace the capital.
    if (ch >= 'a' && ch <= 'z') continue;
    const UnitPattern pattern = morse_pattern(ch, false);
    const std::string_view units = pattern.text();
    // A pattern without key down has no signs and would end up at index 1, the bare leading 1.
    if (units.find('1') == std::string_view::npos) continue;
    std::size_t code = 1;
    for (std::size_t at = 0; at < units.size() && units[at] == '1';) {
      const bool dash = units.compare(at, 3, "111") == 0;
      code = code << 1 | (dash ? 1 : 0);
      // Steps over the element and the silent unit after it: 3 + 1 for a dash, 1 + 1 for a dot.
      // Behind the last element this lands on silence or past the end, and the loop stops.
      at += dash ? 4 : 2;
    }
    codes[code] = static_cast<char>(ch);
  }
  return codes;
}

const CharacterCodes character_codes = build_character_codes();

// The signs of a character code: "." for a dot, "-" for a dash.
std::string signs_of(std::size_t code) {
  // The lowest bit is the last sign, so signs are put in at the front until only the leading 1 is
  // left: 5 (binary 101) gives "-", then ".-".
  std::string signs;
  for (; code > 1; code >>= 1) signs.insert(signs.begin(), (code & 1) != 0 ? '-' : '.');
  return signs;
}

// Key-down runs one unit apart: one character, whatever the letter gap.
struct SignGroup {
  int first;
  int end;  // one past its last key-down unit
  char ch;  // 0 when its signs are no character: then `problem` says why
  // Filled in for readable groups too, so it means something only when `ch` is 0.
  PlaneProblem problem;
};

// Collects the key-down runs of a plane, in order, into sign groups.
class GroupBuilder {
 public:
  // Runs must come in rising order. `end_` is one past the last key-down unit, so a run starting
  // at `end_ + 1` has one silent unit before it and joins the group: after a dot in unit 5 (`end_`
  // 6), a run at 7 joins and one at 9 opens a new group.
  void add_run(int first, int end) {
    if (open_ && first != end_ + 1) close();
    if (!open_) start(first);
    end_ = end;
    const int length = end - first;
    // Only the first bad run of a group is kept; the group still goes on collecting runs, so one
    // fault gives one problem.
    if (!bad_run_ && length != 1 && length != 3)
      bad_run_ = PlaneProblem{first, PlaneProblem::Kind::bad_run, static_cast<std::size_t>(length)};
    // 62 signs and the leading 1 take 63 bits, which fit a 64-bit number. Beyond that the code
    // stands still while the count goes on, which is how close() knows the code is incomplete.
    if (++signs_ <= max_named_signs) code_ = code_ << 1 | (length == 3 ? 1 : 0);
  }

  std::vector<SignGroup> finish() {
    // The last group has no later run that would close it.
    if (open_) close();
    return std::move(groups_);
  }

 private:
  void start(int first) {
    open_ = true;
    first_ = first;
    signs_ = 0;
    code_ = 1;
    bad_run_.reset();
  }

  void close() {
    open_ = false;
    if (bad_run_) return groups_.push_back({first_, end_, 0, *bad_run_});
    // Size 0 says there were too many signs to name; a group's code is at least 2, so the two
    // cannot be confused.
    const PlaneProblem unknown{first_, PlaneProblem::Kind::no_character, signs_ > max_named_signs ? 0 : code_};
    // The count is tested before the table is indexed: 6 signs reach at most code 127, the last of
    // 128 entries, and a seventh would go past it.
    groups_.push_back({first_, end_, signs_ <= max_elements ? character_codes[code_] : '\0', unknown});
  }

  bool open_ = false;
  int first_ = 0;
  int end_ = 0;
  std::size_t signs_ = 0;
  std::size_t code_ = 1;
  std::optional<PlaneProblem> bad_run_;
  std::vector<SignGroup> groups_;
};

// The characters in the units a text can use, 5..4094.
std::vector<SignGroup> sign_groups(const UnitPlane& plane) {
  GroupBuilder builder;
  // Runs are cut at both limits: key down in units 3..5 counts here as a dot at unit 5, and units
  // 3 and 4 are reported by the reader's own check.
  for (int unit = first_text_unit; unit < unit_limit;) {
    if (plane[static_cast<std::size_t>(unit)] == 0) {
      ++unit;
      continue;
    }
    const int first = unit;
    while (unit < unit_limit && plane[static_cast<std::size_t>(unit)] != 0) ++unit;
    builder.add_run(first, unit);
  }
  return builder.finish();
}

// Serves one plane in one reading: read() moves the result out, and the plane is held by
// reference, so it must outlive the reader.
class PlaneReader {
 public:
  PlaneReader(const UnitPlane& plane, bool letter_gap)
      : plane_(plane), letter_gap_units_(letter_gap ? 4 : 3), space_units_(letter_gap ? 5 : 4) {}

  DecodedText read(const std::vector<SignGroup>& groups) {
    check_units_before_texts();
    // The counter is where the next character starts if no space comes between. With the short
    // gap, a dot at unit 5 ends at 6 and sets the counter to 9: key down at 9 is the next letter,
    // at 13 it follows one space.
    int counter = first_text_unit;
    for (const SignGroup& group : groups) {
      read_pause(counter, group.first);
      read_character(group);
      // Moves on after an unreadable group as well, so the next pause is measured from that
      // group's end.
      counter = group.end + letter_gap_units_;
      decoded_.end_unit = counter;
    }
    if (plane_[unit_limit] != 0) mark(unit_limit, PlaneProblem::Kind::in_last_unit);
    // A bad pause is marked at its start after the spaces inside it were added, and one of those
    // may already have been reported as the 256th character further on. The sort is stable, so
    // problems at the same unit keep the order in which they were found.
    std::stable_sort(decoded_.problems.begin(), decoded_.problems.end(),
                     [](const PlaneProblem& a, const PlaneProblem& b) { return a.unit < b.unit; });
    return std::move(decoded_);
  }

 private:
  void check_units_before_texts() {
    for (int unit = 0; unit < first_text_unit; ++unit) {
      if (plane_[static_cast<std::size_t>(unit)] == 0) continue;
      mark(unit, PlaneProblem::Kind::before_texts);
      return;
    }
  }

  // From the counter after the last character to the next one: word
  // spaces only, each of space_units_. Key down after a long pause that is
  // no run of spaces is a stray bit where it is, not hundreds of spaces
  // before a bad pause: a play would have ended long before it.
  void read_pause(int counter, int next) {
    // Negative when the silence is shorter than the letter gap: 3 silent units in the long reading
    // give -1, a bad pause of 3 units.
    const int pause = next - counter;
    const bool spaces = pause >= 0 && pause % space_units_ == 0;
    // After a character the counter is at least 9, so it equals 5 only before the first one.
    const bool leading = counter == first_text_unit;
    const int from = leading ? counter : counter - letter_gap_units_;
    const auto silent = static_cast<std::size_t>(next - from);
    if (!spaces && silent > longest_pause_units) return mark(next, PlaneProblem::Kind::late_key, silent);
    // A bad pause still yields the whole spaces in it: 9 silent units in the short reading leave
    // 6, which is one space, then the mark.
    for (int space = 0; space < std::max(pause, 0) / space_units_; ++space) add(' ', counter + space * space_units_);
    if (spaces) return;
    mark(from, leading ? PlaneProblem::Kind::leading_pause : PlaneProblem::Kind::bad_pause, silent);
  }

  void read_character(const SignGroup& group) {
    if (group.ch == 0) return mark(group.problem);
    // The gap may end exactly at the limit: with 3 units `group.end` may be 4092, with 4 units
    // 4091.
    if (group.end + letter_gap_units_ > unit_limit) return mark(group.first, PlaneProblem::Kind::no_room);
    add(group.ch, group.first);
  }

  void mark(int unit, PlaneProblem::Kind kind, std::size_t size = 0) { mark({unit, kind, size}); }

  void mark(const PlaneProblem& problem) {
    decoded_.problems.push_back(problem);
    add(unreadable_mark, problem.unit);
  }

  // The converter reads no more than 255 characters of a line.
  void add(char ch, int unit) {
    // Pushed directly and not through mark(), which would call add() again at the same length
    // without end. The test is for equality, so the problem is recorded once, while the text keeps
    // growing.
    if (decoded_.text.size() == converter_line_length) decoded_.problems.push_back({unit, PlaneProblem::Kind::too_many});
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

DecodedText decode_plane(const UnitPlane& plane, bool letter_gap) {
  return PlaneReader(plane, letter_gap).read(sign_groups(plane));
}

std::string problem_reason(const PlaneProblem& problem, bool letter_gap) {
  const std::string gap = letter_gap ? "4" : "3";
  const std::string space = letter_gap ? "5" : "4";
  const std::string size = std::to_string(problem.size);
  switch (problem.kind) {
    case PlaneProblem::Kind::before_texts:
      return "key down before unit 5, where every text starts";
    case PlaneProblem::Kind::in_last_unit:
      return "key down in unit 4095, which no text reaches";
    case PlaneProblem::Kind::bad_run:
      return "a key-down run of " + size + " units, neither a dot (1) nor a dash (3)";
    case PlaneProblem::Kind::no_character:
      if (problem.size == 0) return "more than 62 signs, no character of the Morse table";
      return "the signs " + signs_of(problem.size) + " are no character of the Morse table";
    case PlaneProblem::Kind::bad_pause:
      return "a pause of " + size + " units, neither a letter gap (" + gap + ") nor a word gap (" + gap + " + " +
             space + "n)";
    case PlaneProblem::Kind::leading_pause:
      return "a pause of " + size + " units before the first character, not a run of " + space + "-unit spaces";
    case PlaneProblem::Kind::late_key:
      return "key down after a pause of " + size + " units, no letter gap (" + gap + ") nor word gap (" + gap +
             " + " + space + "n); a play ends after 31 silent units";
    case PlaneProblem::Kind::no_room:
      return "the character and its letter gap do not fit before unit 4095";
    case PlaneProblem::Kind::too_many:
      break;
  }
  return "a 256th character, more than the converter reads of a line";
}

std::size_t DecodedImage::problem_count() const { return problems_in(slots); }

DecodedImage decode_image(const EpromImage& image) {
  DecodedImage short_reading;
  DecodedImage long_reading;
  long_reading.letter_gap = true;
  for (int index = 0; index < slot_count; ++index) {
    const UnitPlane plane = slot_plane(image, Slot::of_index(index));
    const std::vector<SignGroup> groups = sign_groups(plane);
    short_reading.slots[static_cast<std::size_t>(index)] = PlaneReader(plane, false).read(groups);
    long_reading.slots[static_cast<std::size_t>(index)] = PlaneReader(plane, true).read(groups);
  }
  const std::size_t short_problems = short_reading.problem_count();
  const std::size_t long_problems = long_reading.problem_count();
  // Two letters 3 units apart count against the long reading, 4 apart against the short one. A
  // silence of 19 units fits both (3 + 4 * 4 and 4 + 3 * 5), and a tie falls to the short reading.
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
