/*
 * Checks the decoder against the converter: most planes come from real conversions, while broken
 * ones get single units set by hand, and each decoding is compared with the expected text, end and
 * problems. The figures follow from how a plane is laid out: sending starts at unit 5, a dot takes
 * one unit, a dash three, and a letter gap closes each character. That gap is 3 units with 4 for a
 * space, or 4 with 5 for a space when the longer gap is on. The image tests then let the decoder
 * find the gap by itself and finish with a round trip back to the same image.
 */
#include "decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slot_texts.h"

namespace {

// Any character but '1' is key up, and units outside the string stay 0. Nothing checks the range,
// so from plus the length must stay within the plane: "1001" with from 5 sets units 5 and 8.
UnitPlane plane_of(const std::string& units, int from = 0) {
  UnitPlane plane{};
  for (std::size_t i = 0; i < units.size(); ++i) plane[static_cast<std::size_t>(from) + i] = units[i] == '1' ? 1 : 0;
  return plane;
}

// The plane the converter makes of one text.
UnitPlane encoded_plane(const std::string& text, bool letter_gap) {
  // The text goes into slot 1, which is read back from bank 0, bit 0.
  return slot_plane(converted_image(texts_with({{1, text}}), letter_gap), {0, 0});
}

// The end unit is one past the last letter gap: "E" is a dot in unit 5 and a gap in units 6 to 8,
// so it ends at 9, or at 10 with the longer gap.
struct ReadCase {
  const char* name;
  std::string text;
  bool letter_gap;
  std::string decoded;
  int end_unit;
};

TEST(DecodePlane, ReadsWhatTheConverterWrote) {
  const ReadCase cases[] = {
      {"empty", "", false, "", 0},
      {"single letter", "E", false, "E", 9},
      {"single letter with the longer gap", "E", true, "E", 10},
      {"lower case comes back in upper case", "cq de dl1abc", false, "CQ DE DL1ABC", 5 + 128},
      {"leading spaces", "  SOS", false, "  SOS", 5 + 8 + 30},
      {"leading spaces with the longer gap", "  SOS", true, "  SOS", 5 + 10 + 33},
      {"runs of spaces", "A   B", false, "A   B", 5 + 8 + 12 + 12},
      {"trailing spaces leave no trace", "T    ", false, "T", 11},
      {"characters outside the table leave no trace", "\x84X\n", false, "X", 19},
      {"every character of the table", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=?/,.-", false,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=?/,.-", 0},
      {"a text cut at 4095 keeps what fits", std::string(200, '0'), false, std::string(185, '0'), 5 + 185 * 22},
      {"the same with the longer gap", std::string(200, '0'), true, std::string(177, '0'), 5 + 177 * 23},
      {"a pattern ending exactly at 4094", std::string(185, '0') + "1E", false, std::string(185, '0') + "1", 4095},
  };
  // The cut cases follow from the length of '0': five dashes and four pauses make 19 units, 22
  // with the gap. 185 of them end at 5 + 185 x 22 = 4075, and one more would end at 4097. A '1'
  // takes 20 units and still fits, ending at 4095, which leaves no room for the E.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText decoded = decode_plane(encoded_plane(c.text, c.letter_gap), c.letter_gap);
    EXPECT_EQ(decoded.text, c.decoded);
    // An expected end of 0 means "not checked", except for the empty text, whose end really is 0.
    if (c.end_unit > 0 || c.text.empty()) {
      EXPECT_EQ(decoded.end_unit, c.end_unit);
    }
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(decoded.problems.empty()) << problem_reason(decoded.problems.front(), c.letter_gap);
  }
}

// A '#' in the decoded text stands where something could not be read; reading goes on behind it,
// so one plane can give several problems.
struct ProblemCase {
  const char* name;
  UnitPlane plane;
  std::string decoded;
  std::vector<int> units;  // of the problems, in order
  std::string reason;      // a part of the first reason
};

UnitPlane with_unit(UnitPlane plane, int unit) {
  plane[static_cast<std::size_t>(unit)] = 1;
  return plane;
}

TEST(DecodePlane, NamesAndMarksWhatTheConverterCannotHaveWritten) {
  // 185 zeros end at 4075; four spaces later a dash would end at 4094 and
  // leave no room for its letter gap.
  UnitPlane crossing = encoded_plane(std::string(185, '0'), false);
  // Four spaces are 16 units, so the dash starts at 4075 + 16 = 4091 and fills units 4091 to 4093.
  for (int unit = 4091; unit < 4094; ++unit) crossing[static_cast<std::size_t>(unit)] = 1;
  const ProblemCase cases[] = {
      {"key down in unit 2", with_unit(encoded_plane("E", false), 2), "#E", {2}, "before unit 5"},
      {"key down in unit 4095", with_unit(encoded_plane("E", false), 4095), "E#", {4095}, "unit 4095"},
      {"a run of two units", plane_of("11", 5), "#", {5}, "run of 2 units"},
      {"a run of four units", plane_of("1000111101", 5), "E#", {9}, "run of 4 units"},
      {"seven dots", plane_of("1010101010101", 5), "#", {5}, "the signs ....... are no character"},
      {"a pattern outside the table", plane_of("1010111011101", 5), "#", {5}, "the signs ..--. are no character"},
      {"a letter gap of 2", plane_of("1001", 5), "E#E", {6}, "a pause of 2 units"},
      {"a gap of 5 between letters", plane_of("1000001", 5), "E#E", {6}, "a pause of 5 units"},
      {"a gap of 9 is one space and a unit too many", plane_of("10000000001", 5), "E #E", {6}, "a pause of 9 units"},
      {"a leading pause of 2", plane_of("1", 7), "#E", {5}, "before the first character"},
      {"a character without room for its gap", crossing, std::string(185, '0') + "    #", {4091}, "do not fit"},
      {"a stray bit long after the text", with_unit(encoded_plane("PSE QSL", false), 3000), "PSE QSL#E", {3000},
       "key down after a pause of 2932 units"},
      {"a stray bit in an empty slot", with_unit(UnitPlane{}, 3000), "#E", {3000}, "a pause of 2995 units"},
      {"a stray bit after a bad letter gap", with_unit(plane_of("1001", 5), 3001), "E#E#E", {6, 3001},
       "a pause of 2 units"},
      {"a 256th character", encoded_plane(std::string(256, 'E'), false), std::string(255, 'E'), {}, ""},
  };
  // A bad pause between characters is marked at its first unit, so "1001" from unit 5 gives 6, but
  // a stray bit far behind the text is marked at its own unit. The last stray bit sits at 3001
  // because 3000 would make a pause of 2991 = 3 + 747 x 4 units, which spaces explain.
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText decoded = decode_plane(c.plane, false);
    // An empty unit list marks the case whose plane is built here: 256 dots, four units apart. The
    // last one starts at 5 + 4 x 255 = 1025, where the problem is expected, though the text still
    // holds all 256 characters.
    if (c.units.empty()) {
      // The converter keeps 255 of a line, so this plane comes from no file.
      UnitPlane plane{};
      for (int i = 0; i < 256; ++i) plane[static_cast<std::size_t>(5 + 4 * i)] = 1;
      const DecodedText long_text = decode_plane(plane, false);
      EXPECT_EQ(long_text.text, std::string(256, 'E'));
      ASSERT_EQ(long_text.problems.size(), 1u);
      EXPECT_EQ(long_text.problems[0].unit, 5 + 4 * 255);
      EXPECT_NE(problem_reason(long_text.problems[0], false).find("256th character"), std::string::npos);
      continue;
    }
    EXPECT_EQ(decoded.text, c.decoded);
    std::vector<int> units;
    for (const PlaneProblem& problem : decoded.problems) units.push_back(problem.unit);
    EXPECT_EQ(units, c.units);
    // Without this stop the next line would index an empty list.
    ASSERT_FALSE(decoded.problems.empty());
    const std::string reason = problem_reason(decoded.problems[0], false);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(DecodeImage, TellsTheLetterGapWhereASlotShowsIt) {
  struct StyleCase {
    const char* name;
    SlotTexts texts;
    bool letter_gap;
    GapStyle style;
  };
  const StyleCase cases[] = {
      {"two letters", texts_with({{44, "EE"}}), false, GapStyle::short_gap},
      {"two letters with the longer gap", texts_with({{44, "EE"}}), true, GapStyle::long_gap},
      {"a leading space", texts_with({{128, " E"}}), true, GapStyle::long_gap},
      {"single characters only", texts_with({{1, "E"}, {2, "5"}, {128, "?"}}), true, GapStyle::cannot_tell},
      {"no texts at all", SlotTexts{}, true, GapStyle::cannot_tell},
      // 3 + 4 x 4 = 4 + 3 x 5: both readings give the same image.
      {"a pause both readings explain", texts_with({{9, "E    E"}}), false, GapStyle::cannot_tell},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedImage decoded = decode_image(converted_image(c.texts, c.letter_gap));
    EXPECT_EQ(decoded.style, c.style);
    EXPECT_EQ(decoded.problem_count(), 0u);
    // Where the gap cannot be told the decoder settles on the shorter one, even if the longer one
    // was used for converting.
    EXPECT_EQ(decoded.letter_gap, c.style == GapStyle::long_gap);
  }
}

TEST(DecodeImage, ReadsBankAndBitOfEverySlot) {
  SlotTexts texts;
  // Each slot holds its own number, so a mixed-up bank or bit shows at once which slot was read
  // instead.
  for (int slot = 1; slot <= slot_count; ++slot) texts[static_cast<std::size_t>(slot - 1)] = std::to_string(slot);
  const DecodedImage decoded = decode_image(converted_image(texts, false));
  for (std::size_t slot = 0; slot < texts.size(); ++slot) EXPECT_EQ(decoded.slots[slot].text, texts[slot]);
}

// The contract: converting the decoded texts with the detected gap gives the
// identical image, for generated files of all 128 slots in both options.
TEST(DecodeImage, ConvertingTheDecodedTextsGivesBackTheImage) {
  TextGenerator generator(20240611);
  int crossing = 0;
  for (int file = 0; file < 150; ++file) {
    const bool letter_gap = file % 2 == 1;
    SCOPED_TRACE("file " + std::to_string(file));
    const SlotTexts texts = generator.texts();
    const Conversion conversion = convert_texts(texts, letter_gap);
    for (const SlotConversion& slot : conversion.slots) crossing += slot.cut ? 1 : 0;
    const DecodedImage decoded = decode_image(image_of_bytes(image_string(conversion.image)));
    ASSERT_EQ(decoded.problem_count(), 0u);
    // An undecided style is accepted here, since the comparison below still requires the gap
    // chosen then to give the same image.
    ASSERT_NE(decoded.style, letter_gap ? GapStyle::short_gap : GapStyle::long_gap);
    SlotTexts again;
    for (std::size_t slot = 0; slot < again.size(); ++slot) again[slot] = decoded.slots[slot].text;
    ASSERT_EQ(convert_texts(again, decoded.letter_gap).image, conversion.image);
  }
  // Guards the test itself: without enough cut texts the loop could pass and say little about the
  // end of the plane.
  EXPECT_GT(crossing, 100) << "texts that cross unit 4095";
}

}  // namespace
