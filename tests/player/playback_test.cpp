/*
 * Runs datplay_main on a HeadlessBackend with virtual time and compares its tone log, screens,
 * exit code and report. A test writes an image, queues the keys, runs the program and then looks
 * at the backend. The first key "0" leaves the speed setting after one pass, so tones_from skips a
 * fixed number of log entries and a play starts at a known time. The expected log is built by
 * play_tones from a text of ones and zeros, one character for each unit.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "console.h"
#include "datplay.h"
#include "headless.h"
#include "player_support.h"

namespace {

namespace fs = std::filesystem;

// Every run here leaves the speed setting at once with "0": one pass of 21
// units at 130 ms.
constexpr double speed_end_ms = 21 * 130;
// The log entries that the speed setting leaves behind. A test that expects no play compares the
// log's size with this number.
constexpr std::size_t speed_tone_count = 21;
constexpr double unit_ms = 130;
// Added to the expected units wherever a play ends by silence, because these 31 units are part of
// its duration.
const std::string silence_that_ends = repeat('0', 31);

// 60 characters from column 10 on, so the answer is echoed from column 70.
const std::string bank_prompt = "Welche Bank soll eingelesen werden (0...15, -1 = Ende) ? -> ";
const std::string bit_prompt = " Welches Bit soll ausgegeben werden (0...7,-1 = Ende) ? ";

int run_datplay(HeadlessBackend& backend) { return run_program(backend, datplay_main); }

// The log of one play from start_ms: the tone off that starts it, then the
// units; a play that runs to the bank's end switches the tone off once more.
std::vector<ToneLogEntry> play_tones(const std::string& units, double start_ms, bool runs_to_end = false) {
  // The tone off has the same start time as the first unit; both entries are expected, in this
  // order.
  std::vector<ToneLogEntry> tones{{start_ms, 0}};
  append(tones, unit_tones(units, start_ms, unit_ms));
  // A play that ends by silence needs no such entry, since its last units are silent already.
  if (runs_to_end) tones.push_back({start_ms + static_cast<double>(units.size()) * unit_ms, 0});
  return tones;
}

std::string with_units(int key_down_units) { return repeat('1', key_down_units); }

// Banks 0 and 1 hold short planes, bank 15 a plane that is key down in its
// very last unit.
Image sample_image() {
  Image image;
  // Three bits of the same bank get different patterns, so that a play of the wrong bit is
  // noticed.
  image.plane(0, 0, "11").plane(0, 1, "101").plane(0, 7, "0001");
  // The two planes differ by one silent unit: after 30 the second tone is still played, after 31
  // it is not.
  image.plane(1, 0, "1" + repeat('0', 30) + "1").plane(1, 1, "1" + repeat('0', 31) + "1");
  std::string alternating;
  // Ends with a sounding unit and has no pause longer than one unit, so the play must go through
  // all 4096 units.
  for (int i = 0; i < bank_size / 2; ++i) alternating += "01";
  image.plane(15, 2, alternating);
  image.plane(15, 3, repeat('1', bank_size));
  return image;
}

struct PlayCase {
  const char* name;
  // Bank and bit are kept as typed, which allows hexadecimal answers and numbers beyond 16 bits.
  std::string bank;
  std::string bit;
  std::string units;  // what sounds, up to the end of the play
  bool runs_to_end = false;
};

// Found by googletest when it prints a parameter, so that a failure names the case instead of
// listing its bytes.
void PrintTo(const PlayCase& c, std::ostream* out) { *out << c.name; }

class Playing : public testing::TestWithParam<PlayCase> {};

TEST_P(Playing, TimelineFollowsTheBitPlaneUpToThe31stSilentUnit) {
  const PlayCase& c = GetParam();
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  HeadlessBackend backend;
  // After the bit has been played, the first -1 leaves the bit prompt and the second the bank
  // prompt.
  backend.keys("0" + c.bank + "\r" + c.bit + "\r-1\r-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();
  EXPECT_EQ(tones_from(backend, speed_tone_count), play_tones(c.units, speed_end_ms, c.runs_to_end));
  // Only the units take virtual time, not prompts or typed keys: for Bit0 that is 2730 + 33 * 130
  // = 7020 ms.
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), speed_end_ms + static_cast<double>(c.units.size()) * unit_ms);
  EXPECT_EQ(backend.tones().back().hz, 0);
}

std::string alternating_bank() {
  std::string units;
  for (int i = 0; i < bank_size / 2; ++i) units += "01";
  return units;
}

// An answer is first cut to its low 16 bits, then its lowest five bits give the shift: 65537
// becomes 1, $21 is 33 and also gives 1, -2 gives 30 and is silent. The cases in bank 1 show both
// sides of the limit of 31.
INSTANTIATE_TEST_SUITE_P(
    Cases, Playing,
    testing::Values(PlayCase{"Bit0", "0", "0", "11" + silence_that_ends},
                    PlayCase{"Bit1", "0", "1", "101" + silence_that_ends},
                    PlayCase{"Bit7", "0", "7", "0001" + silence_that_ends},
                    PlayCase{"Bit8IsSilence", "0", "8", silence_that_ends},
                    PlayCase{"Bit31IsSilence", "0", "31", silence_that_ends},
                    PlayCase{"Bit32PlaysLikeBit0", "0", "32", "11" + silence_that_ends},
                    PlayCase{"Bit33PlaysLikeBit1", "0", "33", "101" + silence_that_ends},
                    PlayCase{"Bit39PlaysLikeBit7", "0", "39", "0001" + silence_that_ends},
                    PlayCase{"BitMinus2ShiftsBy30", "0", "-2", silence_that_ends},
                    PlayCase{"BitMinus32PlaysLikeBit0", "0", "-32", "11" + silence_that_ends},
                    PlayCase{"BitMinus32768PlaysLikeBit0", "0", "-32768", "11" + silence_that_ends},
                    PlayCase{"Bit32767IsSilence", "0", "32767", silence_that_ends},
                    PlayCase{"Bit65537KeepsLow16Bits", "0", "65537", "101" + silence_that_ends},
                    PlayCase{"HexBit", "0", "$21", "101" + silence_that_ends},
                    PlayCase{"PauseOf30GoesOn", "1", "0", "1" + repeat('0', 30) + "1" + silence_that_ends},
                    PlayCase{"PauseOf31EndsThePlay", "1", "1", "1" + silence_that_ends},
                    PlayCase{"LastUnitKeyDownEndsToneOff", "15", "2", alternating_bank(), true},
                    PlayCase{"WholeBankKeyDown", "15", "3", repeat('1', bank_size), true},
                    PlayCase{"EmptyPlaneOf15thBank", "15", "0", silence_that_ends}),
    [](const testing::TestParamInfo<PlayCase>& case_info) { return std::string(case_info.param.name); });

TEST(Playing, EveryBankIsReadFromItsOwnOffset) {
  WorkDir dir;
  Image image;
  // Each bank has a tone of its own length, one unit in bank 0 up to 16 units in bank 15, so
  // reading from a wrong offset changes the log.
  for (int bank = 0; bank < 16; ++bank) image.plane(bank, 0, with_units(bank + 1));
  image.write(dir / "tastel.dat");
  HeadlessBackend backend;
  std::string keys = "0";
  // The -1 returns to the bank prompt, where the next bank is asked for.
  for (int bank = 0; bank < 16; ++bank) keys += std::to_string(bank) + "\r0\r-1\r";
  backend.keys(keys + "-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();

  std::vector<ToneLogEntry> expected;
  double start = speed_end_ms;
  for (int bank = 0; bank < 16; ++bank) {
    const std::string units = with_units(bank + 1) + silence_that_ends;
    append(expected, play_tones(units, start));
    // A play starts as soon as the one before has ended: bank 0 takes 1 + 31 units, which is 4160
    // ms.
    start += static_cast<double>(units.size()) * unit_ms;
  }
  EXPECT_EQ(tones_from(backend, speed_tone_count), expected);
}

// An image copied from a PC disk, its name in capitals, is the image.
TEST(Playing, AnImageNamedInCapitalsPlays) {
  WorkDir dir;
  Image image;
  image.plane(3, 2, with_units(4));
  image.write(dir / "TASTEL.DAT");
  HeadlessBackend backend;
  // The "0" belongs to the speed setting, the 3 is the bank.
  backend.keys("03\r2\r-1\r-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();
  EXPECT_EQ(tones_from(backend, speed_tone_count), play_tones(with_units(4) + silence_that_ends, speed_end_ms));
}

// Truncates the image as soon as the first played unit sounds: a bank that is
// read again from then on fails.
class TruncatingBackend : public HeadlessBackend {
 public:
  explicit TruncatingBackend(fs::path image) : image_(std::move(image)) {}
  void tone(double at_ms, int hz) override {
    // The time keeps the tones of the speed setting out, and the test for hz skips the tone off
    // that starts a play. At that moment the bank must already be in memory.
    if (hz != 0 && at_ms >= speed_end_ms && !truncated_) {
      write_file(image_, "");
      truncated_ = true;
    }
    // The call goes on to the base class, so the log stays complete and can be compared as usual.
    HeadlessBackend::tone(at_ms, hz);
  }

 private:
  fs::path image_;
  bool truncated_ = false;
};

TEST(Playing, FurtherBitsReplayTheBankWithoutReadingTheFileAgain) {
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  TruncatingBackend backend(dir / "tastel.dat");
  // Bank 0 with bits 0 and 1, back to the bank prompt, then bank 0 once more. Both bits play
  // although the file is already empty; only the second choice of the bank reads it again and ends
  // with error 100.
  backend.keys("00\r0\r1\r-1\r0\r");
  EXPECT_EQ(run_datplay(backend), 100);
  EXPECT_EQ(backend.report(), "Runtime error 100 at load_bank.");
  std::vector<ToneLogEntry> expected = play_tones("11" + silence_that_ends, speed_end_ms);
  // The first play takes 2 + 31 = 33 units, so the second starts 33 units later.
  append(expected, play_tones("101" + silence_that_ends, speed_end_ms + 33 * unit_ms));
  EXPECT_EQ(tones_from(backend, speed_tone_count), expected);
}

TEST(Playing, KeysTypedDuringAPlayBecomeTheNextAnswer) {
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  HeadlessBackend backend;
  // The keys arrive in the middle of the first play. They must neither stop it nor get lost: the 1
  // answers the next bit prompt.
  backend.keys("00\r0\r").at(speed_end_ms + 5 * unit_ms).keys("1\r-1\r-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();
  std::vector<ToneLogEntry> expected = play_tones("11" + silence_that_ends, speed_end_ms);
  append(expected, play_tones("101" + silence_that_ends, speed_end_ms + 33 * unit_ms));
  EXPECT_EQ(tones_from(backend, speed_tone_count), expected);
  // 33 units for "11" and 34 for "101", each with its closing silence; the typed-ahead answers
  // leave no gap between the plays.
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), speed_end_ms + (33 + 34) * unit_ms);
}

TEST(Playing, StopDuringAPlayEndsAtOnce) {
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  HeadlessBackend backend;
  backend.keys("015\r3\r").stop_at(speed_end_ms + 1000);
  EXPECT_EQ(run_datplay(backend), 255);
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), speed_end_ms + 1000);
  // Units start every 130 ms, the eighth at 910 ms and the ninth would at 1040 ms, so eight tones
  // are logged before the stop at 1000 ms.
  EXPECT_EQ(tones_from(backend, speed_tone_count), play_tones(repeat('1', 8), speed_end_ms));
  const Screen& last = backend.snapshots().back().screen;
  // Enter after the bit number had moved the cursor to row 11, and the mark appears there.
  EXPECT_EQ(row_text(last, 11), padded("^C"));
  EXPECT_TRUE(backend.report().empty());
}

TEST(Screens, PromptsAreWrittenOverRow10WithTheirEchoes) {
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  HeadlessBackend backend;
  // 65551 keeps its low 16 bits: bank 15, whose bit 3 plays for 532 s.
  backend.keys("+0").at(100000).keys("65551\r").at(200000).keys("3\r").at(300000).keys("-1\r-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();

  // The keys come at widely separate times, so the screen just before each time shows the program
  // waiting or playing.
  const Screen& asking_bank = screen_before(backend, 100000);
  EXPECT_EQ(row_text(asking_bank, 4),
            padded(repeat(' ', 9) + "DATPLAY spielt TASTEL.DAT ab  *  Kontakt: siehe Begleitheft"));
  EXPECT_EQ(row_attr_hex(asking_bank, 4), attrs({{"07", 9}, {"0C", 59}, {"07", 12}}));
  EXPECT_EQ(row_text(asking_bank, 10), padded(repeat(' ', 9) + bank_prompt));
  EXPECT_EQ(row_attr_hex(asking_bank, 10), attrs({{"07", 9}, {"0F", 60}, {"07", 11}}));
  // Nine blanks and 60 characters of prompt put the cursor on column 70.
  EXPECT_EQ(asking_bank.column(), 70);
  EXPECT_EQ(asking_bank.row(), 10);

  // The bank's echo outlasts the shorter bit prompt.
  const Screen& asking_bit = screen_before(backend, 200000);
  // 65551 was echoed in columns 70 to 74. "Bank #15" and the bit prompt fill columns 10 to 73, so
  // the last digit, the 1, remains in column 74.
  EXPECT_EQ(row_text(asking_bit, 10), padded(repeat(' ', 9) + "Bank #15" + bit_prompt + "1"));
  // 64 characters of prompt and the one left over digit make 65 cells in the bright colour.
  EXPECT_EQ(row_attr_hex(asking_bit, 10), attrs({{"07", 9}, {"0F", 65}, {"07", 6}}));
  EXPECT_EQ(asking_bit.column(), 74);
  EXPECT_EQ(asking_bit.row(), 10);
  EXPECT_EQ(row_text(asking_bit, 11), padded(""));

  // Nothing is written while the plane plays; the answer's Enter left the
  // cursor at the start of row 11.
  const Screen& playing = screen_before(backend, 300000);
  // The new answer has been echoed over the digit left in column 74.
  EXPECT_EQ(row_text(playing, 10), padded(repeat(' ', 9) + "Bank #15" + bit_prompt + "3"));
  EXPECT_EQ(playing.column(), 1);
  EXPECT_EQ(playing.row(), 11);
}

struct EchoCase {
  std::string answer;
  std::string shown;  // as the bit prompt names the bank
  // The echo stands after 9 blanks, the bank's name and 56 characters of prompt: 9 + 7 + 56 + 1 =
  // 73 for one digit, 74 for two.
  int echo_column;
};

void PrintTo(const EchoCase& c, std::ostream* out) { *out << "bank answer " << c.answer; }

class BitPromptEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(BitPromptEcho, FollowsTheBankNumber) {
  const EchoCase& c = GetParam();
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  HeadlessBackend backend;
  // The answers to the bit prompt come very late, so that the screen before them shows the prompt
  // still waiting.
  backend.keys("0" + c.answer + "\r").at(1e6).keys("-1\r-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();
  const Screen& asking_bit = screen_before(backend, 1e6);
  // Only the beginning of the row is compared, because digits of a longer bank answer may remain
  // at its end.
  EXPECT_EQ(row_text(asking_bit, 10).substr(0, 9 + c.shown.size()), repeat(' ', 9) + c.shown);
  EXPECT_EQ(asking_bit.column(), c.echo_column);
  EXPECT_EQ(asking_bit.row(), 10);
}

// The prompt names the number after it was cut to 16 bits: 65551 - 65536 = 15, while 65536 and
// -2147483648 both leave 0.
INSTANTIATE_TEST_SUITE_P(Cases, BitPromptEcho,
                         testing::Values(EchoCase{"3", "Bank #3 Welches", 73}, EchoCase{"12", "Bank #12 Welches", 74},
                                         EchoCase{"0", "Bank #0 Welches", 73}, EchoCase{"$F", "Bank #15 Welches", 74},
                                         EchoCase{"65551", "Bank #15 Welches", 74},
                                         EchoCase{"65536", "Bank #0 Welches", 73},
                                         EchoCase{"-2147483648", "Bank #0 Welches", 73}),
                         [](const testing::TestParamInfo<EchoCase>& case_info) {
                           // Test names may hold only letters, digits and underscores, so the raw
                           // answers with their signs cannot be used.
                           return answer_name(case_info.param.answer);
                         });

TEST(Screens, BlankAnswersMoveOnToTheNextRow) {
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  HeadlessBackend backend;
  // At the bank prompt on row 10 an empty line and one of blanks are entered. Neither is an answer
  // or an error; reading goes on in the next row, so the 2 stands on row 12.
  backend.keys("0\r   \r2").at(1e6).keys("\r-1\r-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();
  const Screen& typing = screen_before(backend, 1e6);
  EXPECT_EQ(row_text(typing, 11), padded(""));
  EXPECT_EQ(row_text(typing, 12), padded("2"));
  EXPECT_EQ(typing.column(), 2);
  EXPECT_EQ(typing.row(), 12);
  // Both prompts that follow are answered with -1, so nothing is played after the speed setting.
  EXPECT_EQ(backend.tones().size(), speed_tone_count);
}

TEST(Screens, MissingImageIsReportedWhereTheCursorStandsBeforeTheSpeedSetting) {
  WorkDir dir;
  HeadlessBackend backend;
  // The keys come long after the waiting time is over. They leave the speed setting and then the
  // bank prompt, so the error is raised at the closing of the image.
  backend.at(1e6).keys("0-1\r");
  EXPECT_EQ(run_datplay(backend), 103);
  EXPECT_EQ(backend.report(), "Runtime error 103 at close_image.");

  const Screen& message = backend.snapshots().front().screen;
  // The message is there at time 0, before the program starts its wait.
  EXPECT_EQ(backend.snapshots().front().at_ms, 0);
  EXPECT_EQ(row_text(message, 1), padded("Fehler beim Öffnen von TASTEL.DAT!!"));
  EXPECT_EQ(row_attr_hex(message, 1), attrs({{"07", 80}}));
  EXPECT_EQ(message.column(), 1);
  EXPECT_EQ(message.row(), 2);
  // The speed setting follows the 5000 ms wait and clears the screen.
  EXPECT_EQ(backend.tones().front(), (ToneLogEntry{5000, 0}));
  // Looks one millisecond after the end of the wait, when the message must be gone.
  EXPECT_EQ(row_text(screen_before(backend, 5001), 1), padded(""));
}

class BankOutsideRange : public testing::TestWithParam<std::string> {};

TEST_P(BankOutsideRange, EndsTheRunNormally) {
  WorkDir dir;
  sample_image().write(dir / "tastel.dat");
  HeadlessBackend backend;
  // No further answers are queued, so a bit prompt would find the script used up and the run could
  // not end with 0.
  backend.keys("0" + GetParam() + "\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();
  EXPECT_TRUE(backend.report().empty());
  EXPECT_EQ(backend.tones().size(), speed_tone_count);
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), speed_end_ms);
}

// The range is tested after the cut to 16 bits: 70000 becomes 4464, while 2147483647 and $FFFF
// both become -1.
INSTANTIATE_TEST_SUITE_P(Cases, BankOutsideRange,
                         testing::Values("-1", "16", "-7", "-32768", "32767", "70000", "2147483647", "$FFFF"),
                         [](const testing::TestParamInfo<std::string>& case_info) {
                           return answer_name(case_info.param);
                         });

// With missing, no file is created, and with directory a folder takes the image's name; only sized
// uses the size of the case.
enum class Fixture { missing, directory, sized };

struct FailureCase {
  const char* name;
  Fixture fixture;
  std::size_t size;
  std::string answers;
  int code;
  std::string report;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndWithTheReportBeforeAnythingPlays) {
  const FailureCase& c = GetParam();
  WorkDir dir;
  if (c.fixture == Fixture::directory) fs::create_directory(dir / "tastel.dat");
  if (c.fixture == Fixture::sized) {
    Image image(c.size);
    // With all bits set, whatever is read of the image would sound, so a play of an incomplete
    // bank could not pass as silence.
    std::fill(image.bytes.begin(), image.bytes.end(), '\xFF');
    image.write(dir / "tastel.dat");
  }
  HeadlessBackend backend;
  backend.keys("0" + c.answers);
  EXPECT_EQ(run_datplay(backend), c.code);
  EXPECT_EQ(backend.report(), c.report);
  // The log must hold nothing beyond the speed setting, not even the tone off that starts a play.
  EXPECT_EQ(backend.tones().size(), speed_tone_count);
}

const std::string not_open_at_load = "Runtime error 103 at load_bank.";
const std::string not_open_at_close = "Runtime error 103 at close_image.";
const std::string short_image = "Runtime error 100 at load_bank.";
const std::string no_number = "Runtime error 106 at read_int_line.";

// A missing image fails where the file is first needed: in load_bank for a bank in range, in
// close_image for an answer that ends the program. BankCutShort has 16383 bytes, one less than
// bank 3 needs. 4294967296 does not fit into 32 bits and is refused as no number, unlike 70000,
// which is accepted and cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    testing::Values(FailureCase{"MissingAtBank0", Fixture::missing, 0, "0\r", 103, not_open_at_load},
                    FailureCase{"MissingAtBank15", Fixture::missing, 0, "15\r", 103, not_open_at_load},
                    FailureCase{"MissingAtEnd", Fixture::missing, 0, "-1\r", 103, not_open_at_close},
                    FailureCase{"MissingAtBank16", Fixture::missing, 0, "16\r", 103, not_open_at_close},
                    FailureCase{"DirectoryIsNoImage", Fixture::directory, 0, "0\r", 103, not_open_at_load},
                    FailureCase{"EmptyImage", Fixture::sized, 0, "0\r", 100, short_image},
                    FailureCase{"OneByteImage", Fixture::sized, 1, "0\r", 100, short_image},
                    FailureCase{"ImageOneByteShort", Fixture::sized, image_size - 1, "15\r", 100, short_image},
                    FailureCase{"BankCutShort", Fixture::sized, 4 * bank_size - 1, "3\r", 100, short_image},
                    FailureCase{"BankBeyondTheEnd", Fixture::sized, 2 * bank_size, "9\r", 100, short_image},
                    FailureCase{"BankAnswerNoNumber", Fixture::sized, image_size, "x\r", 106, no_number},
                    FailureCase{"BankAnswerSignAlone", Fixture::sized, image_size, "-\r", 106, no_number},
                    FailureCase{"BankAnswerBeyond32Bits", Fixture::sized, image_size, "4294967296\r", 106, no_number},
                    FailureCase{"BitAnswerNoNumber", Fixture::sized, image_size, "0\r1a\r", 106, no_number}),
    [](const testing::TestParamInfo<FailureCase>& case_info) { return std::string(case_info.param.name); });

// Writes the image's size as a sparse file, with bit 0 of the bank's first
// two units set.
void write_image_of_size(const fs::path& path, std::uintmax_t size, int bank) {
  // The file must exist before it can be resized and opened for reading and writing.
  write_file(path, "");
  // Growing the file fills it with zero bytes, which read as silence, without writing them; this
  // keeps the case of 1 GiB quick.
  fs::resize_file(path, size);
  // Opened for reading as well, because a stream opened for output alone would cut the file to
  // nothing.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(bank * bank_size);
  file.write("\x01\x01", 2);
  ASSERT_TRUE(file.good());
}

struct SizeCase {
  std::uintmax_t size;
  int bank;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.size << " bytes, bank " << c.bank; }

class ImageSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizes, AnyBankTheImageHoldsPlays) {
  const SizeCase& c = GetParam();
  WorkDir dir;
  write_image_of_size(dir / "tastel.dat", c.size, c.bank);
  HeadlessBackend backend;
  // One bit is played from the bank, then both prompts are left with -1.
  backend.keys("0" + std::to_string(c.bank) + "\r0\r-1\r-1\r");
  EXPECT_EQ(run_datplay(backend), 0) << backend.report();
  EXPECT_EQ(tones_from(backend, speed_tone_count), play_tones("11" + silence_that_ends, speed_end_ms));
}

// Only the chosen bank has to be complete: with 65535 bytes bank 14, which ends at 61440, still
// plays, though bank 15 would not. Bytes after the last bank do no harm.
INSTANTIATE_TEST_SUITE_P(Cases, ImageSizes,
                         testing::Values(SizeCase{bank_size, 0}, SizeCase{image_size - 1, 14},
                                         SizeCase{image_size, 15}, SizeCase{image_size + 1, 15},
                                         SizeCase{std::uintmax_t{1} << 30, 15}),
                         [](const testing::TestParamInfo<SizeCase>& case_info) {
                           return "Size" + std::to_string(case_info.param.size) + "Bank" +
                                  std::to_string(case_info.param.bank);
                         });

}  // namespace
