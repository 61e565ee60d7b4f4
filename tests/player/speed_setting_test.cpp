/*
 * Runs set_speed on a headless backend with a virtual clock and compares the tones, the prompt row
 * and the resulting value with what the typed keys should give. Keys are queued on the backend
 * first, then run_speed_setting runs the program, and only afterwards are its logs and snapshots
 * inspected. The start value and the result travel through two file-level variables, which
 * run_speed_setting resets for each run. Expected tone logs are built by passes, one unit length
 * per repetition of the test signal.
 */
#include "speed_setting.h"

#include <gtest/gtest.h>

#include "console.h"
#include "headless.h"
#include "player_support.h"

namespace {

// 21 units, a count the tests rely on as the literal 21. The signal ends in zeros, so a finished
// pass leaves the tone off.
constexpr std::string_view test_signal = "000111010101011100000";
const std::string speed_prompt = "Geschwindigkeit einstellen (+,-,0 = Ende) -> ";

// The value set_speed starts from in the next run, and the one it set.
std::int32_t start_delay_ms = 130;
std::int32_t speed_set_ms = 0;

// Returns the program's exit code; the value set_speed returned lands in speed_set_ms. That is
// cleared first, so a result from an earlier test can't be mistaken for this run's.
int run_speed_setting(HeadlessBackend& backend, std::int32_t start_ms = 130) {
  start_delay_ms = start_ms;
  speed_set_ms = 0;
  return run_program(backend, [] { speed_set_ms = set_speed(start_delay_ms); });
}

// The tone log of passes of the test signal, one pass at each unit length.
std::vector<ToneLogEntry> passes(const std::vector<double>& unit_ms) {
  std::vector<ToneLogEntry> tones;
  double start = 0;
  for (double unit : unit_ms) {
    append(tones, unit_tones(test_signal, start, unit));
    // The next pass starts where this one ends, with no gap: at 130 ms a unit, the second pass
    // begins at 2730 ms.
    start += 21 * unit;
  }
  return tones;
}

// Blanks at the end of `value` vanish in the padding to 80 columns, so this text can't prove they
// were printed; the attributes can.
std::string speed_row(const std::string& value) { return padded(repeat(' ', 9) + speed_prompt + value); }

TEST(SpeedSetting, FirstPassPlaysTheSignalAndTheValueShowsOnlyAfterAKey) {
  HeadlessBackend backend;
  backend.at(1000).keys("0");
  EXPECT_EQ(run_speed_setting(backend), 0);

  EXPECT_EQ(backend.tones(), passes({130}));
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 21 * 130);
  EXPECT_EQ(speed_set_ms, 130);

  // The key is already waiting at 1000 ms, but the pass runs until 2730 ms, so the value must
  // still be missing here.
  const Screen& during_pass = screen_before(backend, 1000);
  EXPECT_EQ(row_text(during_pass, 4),
            padded(repeat(' ', 9) + "DATPLAY spielt TASTEL.DAT ab  *  Kontakt: siehe Begleitheft"));
  EXPECT_EQ(row_attr_hex(during_pass, 4), attrs({{"07", 9}, {"0C", 59}, {"07", 12}}));
  EXPECT_EQ(row_text(during_pass, 10), speed_row(""));
  EXPECT_EQ(row_attr_hex(during_pass, 10), attrs({{"07", 9}, {"0F", 45}, {"07", 26}}));
  for (int row : {1, 2, 3, 5, 9, 11, 25}) EXPECT_EQ(row_text(during_pass, row), padded("")) << row;

  const Screen& after = backend.snapshots().back().screen;
  EXPECT_EQ(row_text(after, 10), speed_row("130      "));
  // The bright run grows from 45 to 54 cells: the prompt, three digits and six blanks. With the 9
  // cells of margin that fills 63 columns, which leaves the cursor in column 64.
  EXPECT_EQ(row_attr_hex(after, 10), attrs({{"07", 9}, {"0F", 54}, {"07", 17}}));
  EXPECT_EQ(after.column(), 64);
}

TEST(SpeedSetting, KeysTypedInOnePassAreTakenOnePerPassInOrder) {
  HeadlessBackend backend;
  backend.at(100).keys("++-").at(200).keys("0");
  EXPECT_EQ(run_speed_setting(backend), 0);
  // Each key sets the length of the pass after it: 130, then "+" gives 125, "+" 120 and "-" 125,
  // and "0" ends without another pass.
  EXPECT_EQ(backend.tones(), passes({130, 125, 120, 125}));
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 21.0 * (130 + 125 + 120 + 125));
  EXPECT_EQ(speed_set_ms, 125);
}

TEST(SpeedSetting, AKeyTakesEffectOnlyAfterThePassItWasPressedIn) {
  HeadlessBackend backend;
  // Pressed in the middle of the second pass.
  backend.at(21 * 130 + 700).keys("-").at(21 * 130 * 2 + 21 * 135 - 1).keys("0");
  EXPECT_EQ(run_speed_setting(backend), 0);
  // The first pass ends with no key waiting and the second still runs at 130 although "-" arrives
  // 700 ms into it. The "0" comes 1 ms before the third pass ends and is still taken then.
  EXPECT_EQ(backend.tones(), passes({130, 130, 135}));
}

struct SpeedCase {
  const char* name;
  std::int32_t start_ms;
  std::string keys;
  std::int32_t final_ms;
  std::string shown;  // the end of row 10 after the last key
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const SpeedCase& c, std::ostream* out) { *out << c.name; }

class SpeedValues : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedValues, StepsOfFiveWithinTheBounds) {
  const SpeedCase& c = GetParam();
  HeadlessBackend backend;
  backend.keys(c.keys);
  EXPECT_EQ(run_speed_setting(backend, c.start_ms), 0);
  EXPECT_EQ(speed_set_ms, c.final_ms);
  EXPECT_EQ(row_text(backend.snapshots().back().screen, 10), speed_row(c.shown));
  // One pass before every key, none after the last.
  EXPECT_EQ(backend.tones().size(), 21 * c.keys.size());
  EXPECT_EQ(backend.tones().back().hz, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedValues,
    testing::Values(SpeedCase{"PlusAtFiveStaysFive", 5, "+0", 5, "5      "},
                    SpeedCase{"MinusAtTopStaysTop", 100000, "-0", 100000, "100000      "},
                    SpeedCase{"TwentyFivePlusFrom130ReachFive", 130, repeat('+', 25) + "0", 5, "5      "},
                    SpeedCase{"HammeredPlusStopsAtFive", 130, repeat('+', 40) + "0", 5, "5      "},
                    SpeedCase{"OtherKeysOnlyRedisplay", 130, "x 9\r0", 130, "130      "},
                    SpeedCase{"MinusSlowsDown", 130, "--0", 140, "140      "}),
    [](const testing::TestParamInfo<SpeedCase>& case_info) { return std::string(case_info.param.name); });

TEST(SpeedSetting, SixBlanksLeaveNoStaleDigitAfterAShorterValue) {
  HeadlessBackend backend;
  backend.keys("-+0");
  EXPECT_EQ(run_speed_setting(backend, 100000), 0);
  // The "-" at the upper bound changes nothing, so the second pass is as long as the first, and
  // the two values appear at 2100000 and 4200000 ms. Looking 10 ms later catches each one, since
  // screen_before only takes snapshots from before the given time.
  EXPECT_EQ(row_text(screen_before(backend, 21.0 * 100000 + 10), 10), speed_row("100000      "));
  EXPECT_EQ(row_text(screen_before(backend, 2 * 21.0 * 100000 + 10), 10), speed_row("99995      "));
  EXPECT_EQ(speed_set_ms, 99995);
}

struct ExtendedCase {
  std::uint8_t scan_code;
  std::int32_t final_ms;
  std::vector<double> passes_ms;  // "0" typed after the scan code ends the run
};

void PrintTo(const ExtendedCase& c, std::ostream* out) { *out << "scan code " << int(c.scan_code); }

class ExtendedKeys : public testing::TestWithParam<ExtendedCase> {};

// An extended key is a 0 (no change, but the line is redisplayed), then after
// the next pass its scan code, judged like a character.
TEST_P(ExtendedKeys, ScanCodeIsJudgedLikeACharacter) {
  const ExtendedCase& c = GetParam();
  HeadlessBackend backend;
  backend.extended(c.scan_code).keys("0");
  EXPECT_EQ(run_speed_setting(backend), 0);
  EXPECT_EQ(speed_set_ms, c.final_ms);
  EXPECT_EQ(backend.tones(), passes(c.passes_ms));
  // The value is drawn exactly as the first pass ends: a snapshot stamped 2730 is not yet before
  // 2730, but is before 2731.
  EXPECT_EQ(row_text(screen_before(backend, 21 * 130), 10), speed_row(""));
  EXPECT_EQ(row_text(screen_before(backend, 21 * 130 + 1), 10), speed_row("130      "));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedKeys,
                         testing::Values(ExtendedCase{43, 125, {130, 130, 125}},  // like "+"
                                         ExtendedCase{45, 135, {130, 130, 135}},  // like "-"
                                         ExtendedCase{48, 130, {130, 130}},       // like "0": ends
                                         ExtendedCase{scan::up, 130, {130, 130, 130}}),
                         [](const testing::TestParamInfo<ExtendedCase>& case_info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // number is used rather than the character it matches.
                           return "ScanCode" + std::to_string(case_info.param.scan_code);
                         });

TEST(SpeedSetting, StopDuringALongUnitEndsAtOnce) {
  HeadlessBackend backend;
  backend.stop_at(150000);
  EXPECT_EQ(run_speed_setting(backend, 100000), 255);
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 150000);
  // The stop falls halfway through the second unit, so just two entries are logged, at 0 and
  // 100000 ms.
  EXPECT_EQ(backend.tones(), unit_tones("00", 0, 100000));
  EXPECT_EQ(row_text(backend.snapshots().back().screen, 10), speed_row("^C"));
  EXPECT_TRUE(backend.closed());
}

}  // namespace
