#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tmux_session.h"
#include "work_dir.h"

namespace {

constexpr int bank_size = 4096;
constexpr int image_size = 16 * bank_size;

std::string failure_screen(TmuxSession& session) { return "screen:\n" + session.capture(); }

bool shows(TmuxSession& session, const std::string& text) { return session.capture().find(text) != std::string::npos; }

// Bank 2, bit 3: "E E", bank 0, bit 0: key down from the first unit to the last.
std::string sample_image() {
  std::string image(image_size, '\0');
  for (int unit : {0, 4}) image[2 * bank_size + unit] = 8;
  for (int unit = 0; unit < bank_size; ++unit) image[unit] = 1;
  return image;
}

void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

TEST(DatplayEndToEnd, SpeedDownToFiveThenABankAndABitPlayAndMinusOneEnds) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", sample_image());
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen (+,-,0 = Ende) ->", 10)) << failure_screen(session);
  EXPECT_TRUE(shows(session, "DATPLAY spielt TASTEL.DAT ab")) << failure_screen(session);
  // One key per pass of 21 units: 25 passes from 130 ms down, about 37 s.
  session.send_literal(std::string(25, '+'));
  // The capture drops trailing blanks; the line break tells 5 from 55.
  ASSERT_TRUE(session.wait_for("(+,-,0 = Ende) -> 5\n", 90)) << failure_screen(session);
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank soll eingelesen werden (0...15, -1 = Ende) ? ->", 10))
      << failure_screen(session);
  session.send_literal("2");
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for("Bank #2 Welches Bit soll ausgegeben werden (0...7,-1 = Ende) ?", 10))
      << failure_screen(session);
  session.send_literal("3");
  session.send_keys({"Enter"});
  // Typed ahead while the bit plays; the leading blank keeps tmux from
  // taking "-1" for an option.
  session.send_literal(" -1");
  session.send_keys({"Enter"});
  session.send_literal(" -1");
  session.send_keys({"Enter"});
  ASSERT_EQ(session.wait_exit(10), 0) << failure_screen(session);
  EXPECT_TRUE(shows(session, "Welche Bank soll eingelesen werden (0...15, -1 = Ende) ? ->  -1 -1"))
      << failure_screen(session);
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(DatplayEndToEnd, MissingImageShowsTheMessageForFiveSecondsThenFailsAtTheFirstBank) {
  WorkDir dir(false);
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(session.wait_for("Fehler beim Öffnen von TASTEL.DAT!!", 10)) << failure_screen(session);
  pause_for(1);
  EXPECT_FALSE(shows(session, "Geschwindigkeit")) << failure_screen(session);
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen", 15)) << failure_screen(session);
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank", 10)) << failure_screen(session);
  session.send_literal("0");
  session.send_keys({"Enter"});
  ASSERT_EQ(session.wait_exit(10), 103) << failure_screen(session);
  EXPECT_TRUE(shows(session, "Runtime error 103 at load_bank.")) << failure_screen(session);
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(DatplayEndToEnd, CtrlCDuringAPlayEndsAtOnce) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", sample_image());
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen", 10)) << failure_screen(session);
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank", 10)) << failure_screen(session);
  session.send_literal("0");
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for("Bank #0 Welches Bit", 10)) << failure_screen(session);
  session.send_literal("0");
  session.send_keys({"Enter"});
  // The plane is key down for all 4096 units: 532 s at 130 ms.
  pause_for(1);
  session.send_keys({"C-c"});
  ASSERT_EQ(session.wait_exit(5), 255) << failure_screen(session);
  EXPECT_TRUE(shows(session, "^C")) << failure_screen(session);
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(DatplayEndToEnd, AnAnswerThatIsNoNumberEndsWithItsReport) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", sample_image());
  TmuxSession session("datplay", dir.path());
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen", 10)) << failure_screen(session);
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank", 10)) << failure_screen(session);
  session.send_literal("zwei");
  session.send_keys({"Enter"});
  ASSERT_EQ(session.wait_exit(10), 106) << failure_screen(session);
  EXPECT_TRUE(shows(session, "Runtime error 106 at read_int_line.")) << failure_screen(session);
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

}  // namespace
