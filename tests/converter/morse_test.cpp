/*
 * Checks the Morse patterns of single bytes against a table of dots and dashes, then the encoder
 * that lays such patterns into one bit of a bank's words from unit 5 on. The encoder runs in two
 * ways: as a program body on the headless back end, where echo and counter are read from the last
 * snapshot, and directly with a callback that records what is reported. A program body gets its
 * arguments and leaves its bank in globals, so these must be set before a run.
 */
#include "morse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "headless.h"
#include "tastel.h"

namespace {

// A pattern written by the rule: dit "1", dah "111", one "0" between the
// elements, "000" at the end.
std::string by_rule(std::string_view dots_and_dashes) {
  std::string units;
  for (char element : dots_and_dashes) {
    // The gap goes in front of an element, so the last one is followed by the closing "000" alone:
    // ".-" becomes "10111000", eight units.
    if (!units.empty()) units += '0';
    units += element == '.' ? "1" : "111";
  }
  return units + "000";
}

struct MorseCase {
  char ch;
  const char* morse;
};

// The space has no row, being silence without dots or dashes; the tests check it separately.
const MorseCase international_code[] = {
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},   {'D', "-.."},   {'E', "."},      {'F', "..-."},   {'G', "--."},
    {'H', "...."},  {'I', ".."},    {'J', ".---"},   {'K', "-.-"},   {'L', ".-.."},   {'M', "--"},     {'N', "-."},
    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},   {'R', ".-."},   {'S', "..."},    {'T', "-"},      {'U', "..-"},
    {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},   {'Y', "-.--"},  {'Z', "--.."},   {'1', ".----"},  {'2', "..---"},
    {'3', "...--"}, {'4', "....-"}, {'5', "....."},  {'6', "-...."}, {'7', "--..."},  {'8', "---.."},  {'9', "----."},
    {'0', "-----"}, {'=', "-...-"}, {'?', "..--.."}, {'/', "-..-."}, {',', "--..--"}, {'.', ".-.-.-"}, {'-', "-....-"},
};

TEST(MorsePattern, FollowsTheInternationalCodeInBothCases) {
  for (const MorseCase& c : international_code) {
    SCOPED_TRACE(std::string(1, c.ch));
    const auto ch = static_cast<std::uint8_t>(c.ch);
    const auto lower = static_cast<std::uint8_t>(std::tolower(ch));
    EXPECT_EQ(morse_pattern(ch, false).text(), by_rule(c.morse));
    EXPECT_EQ(morse_pattern(lower, false).text(), by_rule(c.morse));
    EXPECT_EQ(morse_pattern(ch, true).text(), by_rule(c.morse) + "0");
  }
  EXPECT_EQ(morse_pattern(' ', false).text(), "0000");
  EXPECT_EQ(morse_pattern(' ', true).text(), "00000");
}

TEST(MorsePattern, EveryOtherByteHasTheEmptyPatternAlsoWithTheLetterGap) {
  const std::string listed = " =?/,.-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  int empty = 0;
  for (int byte = 0; byte < 256; ++byte) {
    // The zero byte needs no special case: find with a char searches for it like another
    // character, and listed holds none.
    if (listed.find(static_cast<char>(byte)) != std::string::npos) continue;
    SCOPED_TRACE(byte);
    EXPECT_EQ(morse_pattern(static_cast<std::uint8_t>(byte), false).length, 0u);
    EXPECT_EQ(morse_pattern(static_cast<std::uint8_t>(byte), true).length, 0u);
    ++empty;
  }
  // 256 bytes less 43 rows less the 26 lower-case letters.
  EXPECT_EQ(empty, 256 - 43 - 26);
  EXPECT_EQ(morse_pattern(cp437("ä")[0], false).length, 0u);
}

// encode_text runs inside a program body, which can only reach globals.
std::string encode_input;
int encode_bit = 0;
bool encode_gap = false;
BankAccumulator encoded;

struct Encoded {
  Screen screen;
  BankAccumulator bank;
};

// Runs the encoder as a program body and returns the last screen together with the bank. start is
// copied into the global first, so a caller can pass in an earlier result and add another bit to
// it.
Encoded encode(const std::string& text, int bit, bool letter_gap, const BankAccumulator& start = {}) {
  encode_input = text;
  encode_bit = bit;
  encode_gap = letter_gap;
  encoded = start;
  HeadlessBackend backend;
  EXPECT_EQ(run_program(backend, [] { encode_text(encode_input, encode_bit, encoded, encode_gap, echo_encoded_character); }), 0);
  return {backend.snapshots().back().screen, encoded};
}

std::vector<int> units_with_bit(const BankAccumulator& bank, int bit) {
  std::vector<int> units;
  // The units come out in ascending order, so back() is the last one with the key down.
  for (int unit = 0; unit < units_per_bank; ++unit)
    if (bank[static_cast<std::size_t>(unit)] & (1 << bit)) units.push_back(unit);
  return units;
}

std::string padded(std::string text) {
  text.resize(screen_columns, ' ');
  return text;
}

struct EncodeCase {
  const char* name;
  std::string text;
  bool letter_gap;
  std::string counter_line;  // row 23; empty when none is shown
  std::vector<int> key_down;
};

// The counter starts at 5 and grows by the length of each pattern: "E" has 4 units, so 9 is shown
// and unit 5 is down; "a" has 8, so 13 is shown. A character without a pattern adds nothing, but
// the counter line is still drawn; an empty text draws none.
TEST(EncodeText, ShowsTheCounterAndSetsTheUnitsOfShortTexts) {
  const EncodeCase cases[] = {
      {"E", "E", false, "Speicher 9/4095", {5}},
      {"E with the letter gap", "E", true, "Speicher 10/4095", {5}},
      {"lower case", "a", false, "Speicher 13/4095", {5, 7, 8, 9}},
      {"upper case", "A", false, "Speicher 13/4095", {5, 7, 8, 9}},
      {"one space", " ", false, "Speicher 9/4095", {}},
      {"one space with the letter gap", " ", true, "Speicher 10/4095", {}},
      {"umlaut", cp437("ä"), false, "Speicher 5/4095", {}},
      {"only characters outside the table", cp437("äöü#"), false, "Speicher 5/4095", {}},
      {"empty", "", false, "", {}},
      {"word gap", "E E", false, "Speicher 17/4095", {5, 13}},
      {"word gap with the letter gap", "E E", true, "Speicher 20/4095", {5, 15}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded result = encode(c.text, 2, c.letter_gap);
    EXPECT_EQ(row_text(result.screen, counter_row), padded(c.counter_line));
    EXPECT_EQ(row_bytes(result.screen, 1), padded(c.text));
    EXPECT_EQ(units_with_bit(result.bank, 2), c.key_down);
    EXPECT_EQ(units_with_bit(result.bank, 3), std::vector<int>{});
    // Columns count from 1, so after n echoed characters the cursor stands at n + 1.
    EXPECT_EQ(result.screen.column(), static_cast<int>(c.text.size()) + 1);
    EXPECT_EQ(result.screen.row(), 1);
  }
}

TEST(EncodeText, EchoesInTheColourInForceAndALineFeedMovesDown) {
  encode_input = std::string("E\nT");
  encoded = {};
  HeadlessBackend backend;
  run_program(backend, [] {
    set_colour(2);
    encode_text(encode_input, 0, encoded, false, echo_encoded_character);
  });
  const Screen& screen = backend.snapshots().back().screen;
  EXPECT_EQ(row_text(screen, 1), padded("E"));
  // The line feed keeps the column, so the T lands in column 2 and cell 1 stays light grey. It
  // adds no units: 5 + 4 + 0 + 6 = 15.
  EXPECT_EQ(row_text(screen, 2), padded(" T"));
  EXPECT_EQ(row_attr_hex(screen, 2).substr(0, 4), "0702");
  EXPECT_EQ(row_text(screen, counter_row), padded("Speicher 15/4095"));
  std::string green_counter;
  for (int i = 0; i < 16; ++i) green_counter += "02";
  EXPECT_EQ(row_attr_hex(screen, counter_row).substr(0, 2 * 16), green_counter);
  EXPECT_EQ(units_with_bit(encoded, 0), (std::vector<int>{5, 9, 10, 11}));
}

// 255 zeros of 22 units (23 with the letter gap): the last character that
// fits ends at or before unit 4094, the next is echoed but dropped whole,
// and the rest are not even echoed.
TEST(EncodeText, TheBankLimitDropsTheCharacterThatDoesNotFitAndEndsTheText) {
  struct LimitCase {
    bool letter_gap;
    int fitting;
    int shown;
  };
  // A zero has five dahs, four gaps and the closing pause: 15 + 4 + 3 = 22. After 185 of them the
  // counter is at 5 + 185 x 22 = 4075, too far for another, yet the line shows the sum with the
  // dropped one, 4097. With the letter gap 177 fit, up to 4076, and 4099 is shown.
  for (const LimitCase c : {LimitCase{false, 185, 5 + 186 * 22}, LimitCase{true, 177, 5 + 178 * 23}}) {
    SCOPED_TRACE(c.letter_gap);
    const Encoded result = encode(std::string(255, '0'), 4, c.letter_gap);
    const int period = c.letter_gap ? 23 : 22;
    const std::string zero = morse_pattern('0', c.letter_gap).units.data();
    EXPECT_EQ(row_text(result.screen, counter_row), padded("Speicher " + std::to_string(c.shown) + "/4095"));
    const int echoed = c.fitting + 1;
    std::string echo;
    // 186 or 178 echoed characters run over into the third row of 80, so three rows are joined.
    for (int row = 1; row <= 3; ++row) echo += row_bytes(result.screen, row);
    EXPECT_EQ(echo.substr(0, static_cast<std::size_t>(echoed)), std::string(static_cast<std::size_t>(echoed), '0'));
    EXPECT_EQ(echo.substr(static_cast<std::size_t>(echoed)), std::string(240 - static_cast<std::size_t>(echoed), ' '));
    const int end = 5 + c.fitting * period;
    for (int unit = 0; unit < units_per_bank; ++unit) {
      // Unit 5 begins the first zero; the remainder picks the place inside the repeated pattern.
      const bool down = unit >= 5 && unit < end && zero[static_cast<std::size_t>((unit - 5) % period)] == '1';
      ASSERT_EQ(result.bank[static_cast<std::size_t>(unit)], down ? 16 : 0) << "unit " << unit;
    }
  }
}

TEST(EncodeText, APatternEndingExactlyAtUnit4094IsWrittenAndEndsTheText) {
  // 5 + 185 x 22 + 20 = 4095: the "1" ends at unit 4094; the "E" is not echoed.
  const Encoded result = encode(std::string(185, '0') + "1E", 0, false);
  EXPECT_EQ(row_text(result.screen, counter_row), padded("Speicher 4095/4095"));
  // Rows 1 and 2 take 160 of the zeros; the other 25 and the "1" stand on row 3.
  EXPECT_EQ(row_bytes(result.screen, 3), padded(std::string(185 - 160, '0') + "1"));
  const std::vector<int> units = units_with_bit(result.bank, 0);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.back(), 4075 + 16);  // the last dah of "1" = "10111011101110111000"
  EXPECT_EQ(result.bank[4095], 0);
}

// Outside a program body no console exists: the encoder itself draws nothing.
TEST(EncodeText, ReportsEveryCharacterHandledAndNothingElse) {
  struct Handled {
    std::size_t index;
    std::uint8_t ch;
    std::size_t units;
    int counter;
    bool written;
    bool ends_text;
    bool operator==(const Handled&) const = default;
  };
  struct ReportCase {
    const char* name;
    std::string text;
    bool letter_gap;
    std::vector<Handled> handled;
  };
  const std::string fits_exactly = std::string(185, '0') + "1E";
  // A character without a pattern counts as written, with 0 units and an unchanged counter: the
  // umlaut, byte 0x84, leaves it at 13.
  const ReportCase cases[] = {
      {"empty", "", false, {}},
      {"letter, space and umlaut", cp437("E ä"), false,
       {{0, 'E', 4, 9, true, false}, {1, ' ', 4, 13, true, false}, {2, 0x84, 0, 13, true, false}}},
      {"letter gap", "E", true, {{0, 'E', 5, 10, true, false}}},
      {"ends exactly at 4094", fits_exactly, false, {}},
      {"one character too many", std::string(187, '0'), false, {}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Handled> handled;
    BankAccumulator bank{};
    encode_text(c.text, 1, bank, c.letter_gap, [&](const EncodedCharacter& e) {
      handled.push_back({e.index, e.ch, e.units, e.counter, e.written, e.ends_text});
    });
    // An empty list beside a non-empty text marks a long text, which goes to the checks below.
    if (!c.handled.empty() || c.text.empty()) {
      EXPECT_EQ(handled, c.handled);
      continue;
    }
    // The long texts: every character up to the last one handled is written,
    // and only the last one ends the text.
    ASSERT_FALSE(handled.empty());
    const Handled& last = handled.back();
    EXPECT_TRUE(last.ends_text);
    for (std::size_t i = 0; i + 1 < handled.size(); ++i) EXPECT_TRUE(handled[i].written && !handled[i].ends_text);
    // Both long texts stop after 186 characters, for different reasons: 185 zeros and a "1" fill
    // the bank up to 4095 exactly, while of 187 zeros the 186th is reported as not written and the
    // 187th is not reported.
    if (c.text == fits_exactly) {
      EXPECT_EQ(handled.size(), 186u);
      EXPECT_TRUE(last.written);
      EXPECT_EQ(last.counter, 4095);
    } else {
      EXPECT_EQ(handled.size(), 186u);
      EXPECT_FALSE(last.written);
      EXPECT_EQ(last.counter, 5 + 186 * 22);
    }
  }
  // Without a callback the encoder still fills the bank.
  BankAccumulator bank{};
  encode_text("SOS", 0, bank, false);
  EXPECT_EQ(bank[5], 1);
}

// The second call starts from the bank of the first, so bit 7 joins bit 0 in unit 5: 1 + 128 =
// 129. An E is down for one unit, so the words on both sides stay 0.
TEST(EncodeText, BitWeightsAddUpInOneWord) {
  BankAccumulator bank{};
  bank = encode("E", 0, false, bank).bank;
  bank = encode("E", 7, false, bank).bank;
  EXPECT_EQ(bank[5], 129);
  EXPECT_EQ(bank[4], 0);
  EXPECT_EQ(bank[6], 0);
}

}  // namespace
