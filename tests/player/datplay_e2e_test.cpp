/*
 * Runs the real datplay in a tmux session with a small image in its folder and answers its prompts
 * as a user would. Waiting for a prompt comes before the next answer, except where typing ahead is
 * the point. The tests compare the exit status, the text left on the screen and the terminal modes
 * before and after. Time is real here, so the timeouts have to cover the playing time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tmux_session.h"
#include "work_dir.h"

namespace {

constexpr int bank_size = 4096;
constexpr int image_size = 16 * bank_size;

// Bank 2, bit 3: "E E", bank 0, bit 0: key down from the first unit to the last.
std::string sample_image() {
  std::string image(image_size, '\0');
  // 8 is bit 3. Units 0 and 4 sound, with three silent units between them, the gap between two
  // letters in Morse code.
  for (int unit : {0, 4}) image[2 * bank_size + unit] = 8;
  for (int unit = 0; unit < bank_size; ++unit) image[unit] = 1;
  return image;
}

// "0" at the speed setting, then the bank prompt.
bool leave_speed_setting(TmuxSession& session) {
  // Gives false after a timeout instead of failing here, so that the calling test stops and shows
  // its own screen.
  if (!session.wait_for("Geschwindigkeit einstellen", 10)) return false;
  session.send_literal("0");
  return session.wait_for("Welche Bank", 10);
}

void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

TEST(DatplayEndToEnd, SpeedDownToFiveThenABankAndABitPlayAndMinusOneEnds) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", sample_image());
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen (+,-,0 = Ende) ->", 10)) << session.failure_screen();
  EXPECT_TRUE(session.shows("DATPLAY spielt TASTEL.DAT ab")) << session.failure_screen();
  // One key per pass of 21 units: 25 passes from 130 ms down, about 37 s.
  session.send_literal(std::string(25, '+'));
  // The capture drops trailing blanks; the line break tells 5 from 55.
  ASSERT_TRUE(session.wait_for("(+,-,0 = Ende) -> 5\n", 90)) << session.failure_screen();
  // The speed setting takes single keys, so no Enter follows.
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank soll eingelesen werden (0...15, -1 = Ende) ? ->", 10))
      << session.failure_screen();
  session.type_line("2");
  ASSERT_TRUE(session.wait_for("Bank #2 Welches Bit soll ausgegeben werden (0...7,-1 = Ende) ?", 10))
      << session.failure_screen();
  // The plane has its last tone in unit 4 and ends after 5 + 31 = 36 units, which is about 0.2 s
  // at 5 ms.
  session.type_line("3");
  // Typed ahead while the bit plays.
  session.type_line("-1");
  // The first -1 leaves the bit prompt, this one the bank prompt and with it the program.
  session.type_line("-1");
  ASSERT_EQ(session.wait_exit(10), 0) << session.failure_screen();
  // The second -1 on the screen is older: it was echoed at the bit prompt in columns 73 and 74.
  // The bank prompt is shorter and is written over the same row, with its own echo in columns 70
  // and 71.
  EXPECT_TRUE(session.shows("Welche Bank soll eingelesen werden (0...15, -1 = Ende) ? -> -1 -1"))
      << session.failure_screen();
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(DatplayEndToEnd, MissingImageShowsTheMessageForFiveSecondsThenFailsAtTheFirstBank) {
  WorkDir dir(false);
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(session.wait_for("Fehler beim Öffnen von TASTEL.DAT!!", 10)) << session.failure_screen();
  pause_for(1);
  // One second after the message the speed setting must not have begun, which shows that the
  // program really waits.
  EXPECT_FALSE(session.shows("Geschwindigkeit")) << session.failure_screen();
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen", 15)) << session.failure_screen();
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank", 10)) << session.failure_screen();
  session.type_line("0");
  // A missing image does not stop the program at once; it fails when a bank is to be read, and the
  // exit status is the number of the runtime error.
  ASSERT_EQ(session.wait_exit(10), 103) << session.failure_screen();
  EXPECT_TRUE(session.shows("Runtime error 103 at load_bank.")) << session.failure_screen();
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(DatplayEndToEnd, CtrlCDuringAPlayEndsAtOnce) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", sample_image());
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(leave_speed_setting(session)) << session.failure_screen();
  session.type_line("0");
  ASSERT_TRUE(session.wait_for("Bank #0 Welches Bit", 10)) << session.failure_screen();
  session.type_line("0");
  // The plane is key down for all 4096 units: 532 s at 130 ms.
  pause_for(1);
  session.send_keys({"C-c"});
  // Five seconds are far less than the rest of the play, so the program cannot have ended by
  // playing to the end.
  ASSERT_EQ(session.wait_exit(5), 255) << session.failure_screen();
  EXPECT_TRUE(session.shows("^C")) << session.failure_screen();
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(DatplayEndToEnd, AnAnswerThatIsNoNumberEndsWithItsReport) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", sample_image());
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(leave_speed_setting(session)) << session.failure_screen();
  // The wrong answer ends the program with error 106; the prompt is not repeated.
  session.type_line("zwei");
  ASSERT_EQ(session.wait_exit(10), 106) << session.failure_screen();
  EXPECT_TRUE(session.shows("Runtime error 106 at read_int_line.")) << session.failure_screen();
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

}  // namespace
