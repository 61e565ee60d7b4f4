/*
 * Drives the built tastel program in a tmux session with real keys and real waits, then checks the
 * screen, the exit code and the files left in its directory. A test prepares the files, starts the
 * session, waits for the intro, sends a key, answers the J/N prompt and then lets the run end or
 * interrupts it. Waiting for a text before a key keeps the key from going to the wrong question.
 * The terminal modes before and after are compared to show that the program restores them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "texts.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace {

// The real waits of a whole run are 89 s.
constexpr double whole_run_seconds = 150;

TEST(TastelEndToEnd, AWholeRunWritesTheImageAndEndsOnTheFinalScreen) {
  WorkDir dir(false);
  auto texts = empty_texts();
  texts[43] = "E";
  texts[0] = "E";
  texts[7] = "E";
  write_file(dir / "tastel.txt", text_file_of(texts));
  TmuxSession session("tastel", dir.path());
  ASSERT_TRUE(session.wait_for("*** TASTEL ***", 10)) << session.failure_screen();
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for("[J/N]", 10)) << session.failure_screen();
  session.send_keys({"n"});
  ASSERT_TRUE(session.wait_for("Bank #0 Bit #0", 10)) << session.failure_screen();
  ASSERT_TRUE(session.wait_for("Fertig zum EPROM brennen.", whole_run_seconds)) << session.failure_screen();
  ASSERT_EQ(session.wait_exit(10), 0) << session.failure_screen();
  const std::string screen = session.capture();
  EXPECT_NE(screen.find("   Daten in File TASTEL.DAT abgelegt. Fertig zum EPROM brennen."), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("TASTEL - Binärcode für die Speichermorsetaste"), std::string::npos) << screen;
  std::string expected(image_size, '\0');
  // Slots 1 and 8 are bits 0 and 7 of bank 0, so unit 5 holds 1 + 128 = 129. Index 43 is 5 x 8 +
  // 3, bit 3 of bank 5, hence the value 8 there.
  expected[5] = static_cast<char>(129);
  expected[5 * 4096 + 5] = 8;
  EXPECT_EQ(read_file(dir / "tastel.dat"), expected);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
  EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(TastelEndToEnd, CtrlCInTheMiddleKeepsTheEarlierImage) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", earlier_image());
  std::vector<std::string> texts;
  for (int slot = 1; slot <= slot_count; ++slot) texts.push_back("CQ " + std::to_string(slot));
  // Slot 1 carries the sequences for clearing the screen and for red, which would wipe the heading
  // if the terminal obeyed them.
  texts[0] = "\x1b[2J\x1b[31mROT";
  write_file(dir / "tastel.txt", text_file_of(texts));
  TmuxSession session("tastel", dir.path());
  ASSERT_TRUE(session.wait_for("*** TASTEL ***", 10)) << session.failure_screen();
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for("[J/N]", 10)) << session.failure_screen();
  session.send_keys({"j"});
  // A text's escape bytes are shown as their glyphs, never obeyed.
  ASSERT_TRUE(session.wait_for("Bank #0 Bit #0", 10)) << session.failure_screen();
  EXPECT_TRUE(session.wait_for("←[2J←[31mROT", 1)) << session.failure_screen();
  // At bit 2 the run is still inside bank 0, so no bank has been completed when Ctrl-C arrives.
  ASSERT_TRUE(session.wait_for("Bank #0 Bit #2", 15)) << session.failure_screen();
  session.send_keys({"C-c"});
  ASSERT_EQ(session.wait_exit(10), 255) << session.failure_screen();
  EXPECT_NE(session.capture().find("^C"), std::string::npos) << session.failure_screen();
  EXPECT_EQ(session.modes_after(), session.modes_before());
  // The earlier image must survive byte for byte, and the list of names shows that no temporary
  // file stays beside it.
  EXPECT_EQ(read_file(dir / "tastel.dat"), earlier_image());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
}

TEST(TastelEndToEnd, NoTextFileShowsTheMessageThenRuntimeError103) {
  WorkDir dir(false);
  TmuxSession session("tastel", dir.path());
  ASSERT_TRUE(session.wait_for("*** TASTEL ***", 10)) << session.failure_screen();
  // F1 reaches the program as several bytes, which must count as one key; a leftover byte would
  // answer the prompt.
  session.send_keys({"F1"});
  ASSERT_TRUE(session.wait_for("[J/N]", 10)) << session.failure_screen();
  session.send_keys({"n"});
  ASSERT_TRUE(session.wait_for("Fehler beim Öffnen von TASTEL.TXT!", 10)) << session.failure_screen();
  // The message before it stands for five seconds, hence the longer limit here.
  ASSERT_TRUE(session.wait_for("Runtime error 103 at open_text_file.", 15)) << session.failure_screen();
  EXPECT_EQ(session.wait_exit(10), 103);
  EXPECT_EQ(session.modes_after(), session.modes_before());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// A file size limit of 4096 bytes (8 blocks of sh's ulimit) lets bank 0
// through and stops bank 1: the report, a restored terminal, the earlier
// image whole and no temporary file.
TEST(TastelEndToEnd, AFileSizeLimitEndsWithError101AndKeepsTheEarlierImage) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", earlier_image());
  write_file(dir / "tastel.txt", text_file_of(empty_texts()));
  TmuxSession session("tastel", dir.path(), {}, 80, 25, "ulimit -f 8");
  ASSERT_TRUE(session.wait_for("*** TASTEL ***", 10)) << session.failure_screen();
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for("[J/N]", 10)) << session.failure_screen();
  session.send_keys({"n"});
  // The waits of two banks come to at most 1 + 2 x 5.5 = 12 s, so 60 s leaves ample room for a
  // slow machine.
  ASSERT_EQ(session.wait_exit(60), 101) << session.failure_screen();
  EXPECT_TRUE(session.shows("Runtime error 101 at write_bank.")) << session.failure_screen();
  EXPECT_EQ(session.modes_after(), session.modes_before());
  EXPECT_EQ(read_file(dir / "tastel.dat"), earlier_image());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
}

// A text file of a terabyte of holes without a carriage return: Ctrl-C is
// heard while it is read.
TEST(TastelEndToEnd, CtrlCDuringTheReadOfAHugeTextFile) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", "ANFANG");
  std::filesystem::resize_file(dir / "tastel.txt", std::uintmax_t{1} << 40);
  TmuxSession session("tastel", dir.path());
  ASSERT_TRUE(session.wait_for("*** TASTEL ***", 10)) << session.failure_screen();
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for("[J/N]", 10)) << session.failure_screen();
  session.send_keys({"n"});
  // No text on the screen marks the start of the read, so a fixed half second lets it get under
  // way. Without the pause Ctrl-C could arrive before the file is opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  session.send_keys({"C-c"});
  ASSERT_EQ(session.wait_exit(10), 255) << session.failure_screen();
  EXPECT_EQ(session.modes_after(), session.modes_before());
  // The interrupted read leaves neither an image nor a temporary file.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
}

}  // namespace
