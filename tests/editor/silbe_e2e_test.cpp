#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"
#include "unprivileged.h"
#include "work_dir.h"

namespace {

constexpr int bank_size = 4096;
const std::string menu_header = "TASTELMER TEXTEINGABE";
const std::string entry_heading = "TEXTEINGABE\n";

void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::string screen_row(TmuxSession& session, int row) {
  const std::string screen = session.capture();
  std::size_t start = 0;
  for (int i = 1; i < row && start != std::string::npos; ++i) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return screen.substr(start, screen.find('\n', start) - start);
}

// An SGR mouse report of a left click (press and release) at a cell.
std::string sgr_click(int column, int row) {
  const std::string cell = std::to_string(column) + ";" + std::to_string(row);
  return "\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m";
}

// The text file SILBE writes: 128 lines ended by CR, blank texts as one
// space, the given text as line 44 (bank 5, bit 3).
std::string file_with_line_44(const std::string& text) {
  std::string file;
  for (int slot = 1; slot <= 128; ++slot) file += (slot == 44 ? text : " ") + std::string("\r");
  return file;
}

// The line after the screen that names the recovery file.
std::string kept_in(const std::filesystem::path& file) { return "Die Texte sind gesichert in " + file.string() + "."; }

void wait_for_menu(TmuxSession& session, const std::string& help_line) {
  ASSERT_TRUE(session.wait_for(menu_header, 10)) << session.failure_screen();
  ASSERT_TRUE(session.wait_for(help_line, 10)) << session.failure_screen();
}

// Bank 5, bit 3 by keys; the text typed there; back to the menu.
void type_text_into_slot_44(TmuxSession& session, const std::string& text) {
  wait_for_menu(session, "Texteingabe Bank 1");
  session.send_literal("5");
  ASSERT_TRUE(session.wait_for("Texteingabe Bank 5 Bit 0", 10)) << session.failure_screen();
  session.send_literal("3");
  ASSERT_TRUE(session.wait_for(entry_heading, 10)) << session.failure_screen();
  session.type_line(text);
  wait_for_menu(session, "Texteingabe Bank 5");
}

TEST(SilbeEndToEnd, KeysTypeATextThatTastelTurnsIntoItsMorse) {
  WorkDir dir(false);
  {
    TmuxSession silbe("silbe", dir.path());
    type_text_into_slot_44(silbe, "EST");
    silbe.send_literal("w");
    ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
    EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  }
  ASSERT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("EST"));

  TmuxSession tastel("tastel", dir.path());
  ASSERT_TRUE(tastel.wait_for("*** TASTEL ***", 10)) << tastel.failure_screen();
  tastel.send_keys({"Enter"});
  ASSERT_TRUE(tastel.wait_for("[J/N]", 10)) << tastel.failure_screen();
  tastel.send_literal("N");
  ASSERT_EQ(tastel.wait_exit(150), 0) << tastel.failure_screen();
  // E = 1000, S = 10101000, T = 111000, laid from unit 5 on in bit 3 of bank 5.
  std::string image(16 * bank_size, '\0');
  for (int unit : {5, 9, 11, 13, 17, 18, 19}) image[5 * bank_size + unit] = 8;
  EXPECT_TRUE(read_file(dir / "tastel.dat") == image) << "the image differs";
}

TEST(SilbeEndToEnd, TheSameSessionByMouse) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  wait_for_menu(silbe, "Texteingabe Bank 1");
  silbe.send_literal(sgr_click(30, 10));  // "Bank 5"
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 5 Bit 0", 10)) << silbe.failure_screen();
  silbe.send_literal(sgr_click(40, 14));  // "Bit 3"
  ASSERT_TRUE(silbe.wait_for(entry_heading, 10)) << silbe.failure_screen();
  silbe.type_line("EST");
  wait_for_menu(silbe, "Texteingabe Bank 5");
  silbe.send_literal(sgr_click(30, 23));  // "Write File & Exit to DOS"
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("EST"));
}

// A directory in the way of the text file makes the save fail; the texts
// stay, and once the directory is gone the exit item saves them.
TEST(SilbeEndToEnd, FailedSaveShowsWhyAndTheNextExitSaves) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  type_text_into_slot_44(silbe, "EST");
  std::filesystem::create_directories(dir / "tastel.txt" / "inside");
  silbe.send_literal("w");
  ASSERT_TRUE(silbe.wait_for("Fehler beim Speichern von TASTEL.TXT!", 10)) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows("Grund: TASTEL.TXT ist ein Verzeichnis.")) << silbe.failure_screen();
  EXPECT_FALSE(silbe.wait_exit(0.5).has_value());
  std::filesystem::remove_all(dir / "tastel.txt");
  silbe.send_literal("x");
  wait_for_menu(silbe, "File TASTEL.TXT abspeichern und Programm verlassen.");
  silbe.send_literal("5");
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 5 Bit 3", 10)) << silbe.failure_screen();
  silbe.send_keys({"Escape"});
  wait_for_menu(silbe, "Texteingabe Bank 5\n");
  silbe.send_literal("w");
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("EST"));
}

// Sequences that move nothing or only the highlight, unknown ones, mouse
// reports off the screen or off every window: the menu still answers.
TEST(SilbeEndToEnd, EscapeSequencesAndStrayMouseReportsAtTheMenu) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  wait_for_menu(silbe, "Texteingabe Bank 1");
  const std::vector<std::string> sequences = {
      "\x1b[A",       "\x1b[B",         "\x1bOA",           "\x1bOB",         "\x1b[H",         "\x1b[F",
      "\x1b[1~",      "\x1b[4~",        "\x1bOP",           "\x1bOQ",         "\x1b[15~",       "\x1b[24~",
      "\x1b[2~",      "\x1b[3~",        "\x1b[5~",          "\x1b[6~",        "\x1b[99~",       "\x1b[1;5A",
      "\x1b[1;2B",    "\x1b[Z",         "\x1b[200~",        "\x1b[201~",      "\x1b[<0;200;90M", "\x1b[<0;200;90m",
      "\x1b[<0;5;5M", "\x1b[<0;5;5m",   "\x1b[<64;30;10M",  "\x1b[<65;30;10M", "\x1b[<1;30;10M", "\x1b[<1;30;10m",
      "\x1b[M #%",    "\x1b[M#%%",      "\x1b[<0;0;0M",     "\x1b[<0;0;0m",   "\x01\x02\x06\x07\x08\x09\x0b\x7f"};
  for (const std::string& sequence : sequences) silbe.send_literal(sequence);
  pause_for(0.5);
  silbe.send_keys({"Home"});
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 1\n", 10)) << silbe.failure_screen();
  EXPECT_EQ(screen_row(silbe, 24), std::string(25, ' ') + "╘══════════════════════════╛") << silbe.failure_screen();
  EXPECT_FALSE(silbe.shows("╒══Bank")) << silbe.failure_screen();
  silbe.send_literal("w");
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44(" "));
}

TEST(SilbeEndToEnd, LoneEscAndEscFollowedAtOnceByAKeyOrALetter) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  wait_for_menu(silbe, "Texteingabe Bank 1");
  silbe.send_literal("3");
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 3 Bit 0", 10)) << silbe.failure_screen();
  silbe.send_keys({"Escape"});
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 3\n", 10)) << silbe.failure_screen();
  EXPECT_FALSE(silbe.shows("╒══Bank 3══╕")) << silbe.failure_screen();
  silbe.send_literal("3");
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 3 Bit 0", 10)) << silbe.failure_screen();
  // Esc and "a" in one write are Alt-A, which the menu ignores; Esc and an
  // arrow key in one write are those two keys.
  silbe.send_literal("\x1b" "a");
  silbe.send_keys({"Down"});
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 3 Bit 1", 10)) << silbe.failure_screen();
  silbe.send_literal("\x1b\x1b[B");
  wait_for_menu(silbe, "Texteingabe Bank 4\n");
  silbe.send_literal("w");
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
}

// Where bracketed paste was last turned, in what the program wrote.
bool paste_bracketing_ends_off(const std::string& written) {
  const std::size_t on = written.rfind("\x1b[?2004h"), off = written.rfind("\x1b[?2004l");
  return off != std::string::npos && (on == std::string::npos || on < off);
}

TEST(SilbeEndToEnd, APasteStaysInTheEntryAndMeansNothingToTheMenu) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  const std::filesystem::path written = dir / "pty-output";
  silbe.record_output(written);
  wait_for_menu(silbe, "Texteingabe Bank 1");
  silbe.paste("w\n5\n3\n");
  pause_for(0.5);
  EXPECT_TRUE(silbe.shows("Texteingabe Bank 1\n")) << silbe.failure_screen();
  EXPECT_FALSE(silbe.shows("╒══Bank")) << silbe.failure_screen();
  silbe.send_literal("5");
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 5 Bit 0", 10)) << silbe.failure_screen();
  silbe.send_literal("3");
  ASSERT_TRUE(silbe.wait_for(entry_heading, 10)) << silbe.failure_screen();
  silbe.paste("CQ CQ\nDE DL1ABC\nPSE K\n");
  ASSERT_TRUE(silbe.wait_for("CQ CQ DE DL1ABC PSE K", 10)) << silbe.failure_screen();
  pause_for(0.3);
  EXPECT_TRUE(silbe.shows(entry_heading)) << silbe.failure_screen();
  silbe.send_keys({"Enter"});
  wait_for_menu(silbe, "Texteingabe Bank 5");
  silbe.send_literal("w");
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("CQ CQ DE DL1ABC PSE K"));
  EXPECT_TRUE(paste_bracketing_ends_off(read_file(written))) << read_file(written);
}

TEST(SilbeEndToEnd, ACrashTurnsBracketedPasteOff) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  const std::filesystem::path written = dir / "pty-output";
  silbe.record_output(written);
  wait_for_menu(silbe, "Texteingabe Bank 1");
  silbe.signal_program(SIGSEGV);
  ASSERT_EQ(silbe.wait_exit(10), 128 + SIGSEGV) << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_TRUE(paste_bracketing_ends_off(read_file(written))) << read_file(written);
}

TEST(SilbeEndToEnd, ResizeWhileABankWindowIsOpen) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  wait_for_menu(silbe, "Texteingabe Bank 1");
  silbe.send_literal("5");
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 5 Bit 0", 10)) << silbe.failure_screen();
  silbe.resize(60, 20);
  pause_for(0.5);
  silbe.resize(100, 30);
  pause_for(0.5);
  silbe.resize(80, 25);
  ASSERT_TRUE(silbe.wait_for("╒══Bank 5══╕", 10)) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows("Texteingabe Bank 5 Bit 0")) << silbe.failure_screen();
  silbe.send_literal("2");
  ASSERT_TRUE(silbe.wait_for(entry_heading, 10)) << silbe.failure_screen();
  silbe.type_line("E");
  wait_for_menu(silbe, "Texteingabe Bank 5");
  silbe.send_literal("w");
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
  std::string file;
  for (int slot = 1; slot <= 128; ++slot) file += (slot == 43 ? "E" : " ") + std::string("\r");
  EXPECT_EQ(read_file(dir / "tastel.txt"), file);
}

TEST(SilbeEndToEnd, ShortTextFileEndsTheStartWithCode100) {
  WorkDir dir(false);
  const std::string file(127, '\r');
  write_file(dir / "tastel.txt", file);
  TmuxSession silbe("silbe", dir.path());
  ASSERT_EQ(silbe.wait_exit(10), 100) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows("Runtime error 100 at ")) << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(read_file(dir / "tastel.txt"), file);
}

// Ctrl-C leaves the text file as it was; an edit goes to a recovery file,
// named on the line after the screen.
TEST(SilbeEndToEnd, CtrlCAfterAnEditKeepsItInARecoveryFile) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", file_with_line_44("ALT"));
  TmuxSession silbe("silbe", dir.path());
  type_text_into_slot_44(silbe, "EST");
  silbe.send_keys({"C-c"});
  ASSERT_EQ(silbe.wait_exit(10), 255) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows(kept_in(dir / "tastel.txt.save")))
      << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("ALT"));
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), file_with_line_44("ESTALT"));
}

TEST(SilbeEndToEnd, CtrlCWithoutAnEditLeavesNothing) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", file_with_line_44("ALT"));
  TmuxSession silbe("silbe", dir.path());
  wait_for_menu(silbe, "Texteingabe Bank 1");
  silbe.send_keys({"C-c"});
  ASSERT_EQ(silbe.wait_exit(10), 255) << silbe.failure_screen();
  EXPECT_FALSE(silbe.shows("Die Texte")) << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
}

// Two sessions on one file: B saves after A did, and A's texts stay; B's go
// to a recovery file, which the message names.
TEST(SilbeEndToEnd, TwoSessionsNeverSaveOverEachOther) {
  WorkDir dir(false);
  TmuxSession a("silbe", dir.path());
  TmuxSession b("silbe", dir.path());
  type_text_into_slot_44(a, "VON A");
  type_text_into_slot_44(b, "VON B");
  a.send_literal("w");
  ASSERT_EQ(a.wait_exit(10), 0) << a.failure_screen();
  b.send_literal("w");
  ASSERT_TRUE(b.wait_for("Fehler beim Speichern von TASTEL.TXT!", 10)) << b.failure_screen();
  EXPECT_TRUE(b.shows("Grund: TASTEL.TXT wurde inzwischen geändert.")) << b.failure_screen();
  EXPECT_TRUE(b.shows("Die Texte sind auch gesichert in")) << b.failure_screen();
  EXPECT_TRUE(b.shows((dir / "tastel.txt.save").string())) << b.failure_screen();
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("VON A"));
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), file_with_line_44("VON B"));
  b.send_literal("x");
  wait_for_menu(b, "File TASTEL.TXT abspeichern und Programm verlassen.");
  b.send_keys({"C-c"});
  ASSERT_EQ(b.wait_exit(10), 255) << b.failure_screen();
  EXPECT_TRUE(b.shows(kept_in(dir / "tastel.txt.save")))
      << b.failure_screen();
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.txt", "tastel.txt.save"}));
}

// A file SILBE may not read (here the unprivileged user's own, mode 0200):
// blank texts, and a save that never writes them over it.
TEST(SilbeEndToEnd, AnUnreadableFileIsNeverReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run SILBE as another user";
  WorkDir dir(false);
  const std::string texts = file_with_line_44("MEINE TEXTE");
  write_file(dir / "tastel.txt", texts);
  chmod((dir / "tastel.txt").c_str(), 0200);
  give_to_unprivileged_user(dir / "tastel.txt");
  give_to_unprivileged_user(dir.path());
  TmuxSession silbe("silbe", dir.path(), {{"HOME", dir.path().string()}}, 80, 25,
                    "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\"");
  type_text_into_slot_44(silbe, "EST");
  silbe.send_literal("w");
  ASSERT_TRUE(silbe.wait_for("Fehler beim Speichern von TASTEL.TXT!", 10)) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows("Grund: TASTEL.TXT konnte beim Start nicht gelesen werden.")) << silbe.failure_screen();
  silbe.send_literal("x");
  wait_for_menu(silbe, "File TASTEL.TXT abspeichern und Programm verlassen.");
  silbe.send_literal("w");
  ASSERT_TRUE(silbe.wait_for("Fehler beim Speichern von TASTEL.TXT!", 10)) << silbe.failure_screen();
  silbe.send_literal("x");
  wait_for_menu(silbe, "File TASTEL.TXT abspeichern und Programm verlassen.");
  silbe.send_keys({"C-c"});
  ASSERT_EQ(silbe.wait_exit(10), 255) << silbe.failure_screen();
  chmod((dir / "tastel.txt").c_str(), 0600);
  EXPECT_EQ(read_file(dir / "tastel.txt"), texts);
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), file_with_line_44("EST"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.txt", "tastel.txt.save"}));
}

// A crash after an edit: the crash path writes the texts, then gives the
// terminal back.
TEST(SilbeEndToEnd, ACrashAfterAnEditKeepsTheTextsAndTheTerminal) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  type_text_into_slot_44(silbe, "EST");
  silbe.signal_program(SIGSEGV);
  ASSERT_EQ(silbe.wait_exit(10), 128 + SIGSEGV) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows(kept_in(dir / "tastel.txt.save")))
      << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), file_with_line_44("EST"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tastel.txt"));
}

// Standard output into a pipe that closes: the terminal keeps its modes.
TEST(SilbeEndToEnd, OutputIntoAPipeThatClosesLeavesTheModes) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path(), {}, 80, 25,
                    "{ \"$0\"; echo $? > silbe_code; } | head -c 100 > head_out; exit 0");
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
  silbe.send_literal("w");
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(read_file(dir / "silbe_code"), "1\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"head_out", "silbe_code"}));
}

// What arrives on a pseudo-terminal's master within the time, read until
// the text shows.
bool read_until(int master, const std::string& text, double seconds) {
  std::string seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && seen.find(text) == std::string::npos) {
    pollfd readable{master, POLLIN, 0};
    if (poll(&readable, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return seen.find(text) != std::string::npos;
}

// Reads what arrives until nothing has come for a while: the program waits
// for keys again.
void read_until_quiet(int master, double quiet_seconds, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd readable{master, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(quiet_seconds * 1000)) <= 0) return;
    char buffer[4096];
    if (read(master, buffer, sizeof buffer) <= 0) return;
  }
}

// The exit code of a child that ends within the time, else nullopt.
std::optional<int> wait_child(pid_t child, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pause_for(0.01);
  }
  return std::nullopt;
}

// A terminal whose reader stops, as on a frozen link: resizes make SILBE
// draw the whole screen again and again until the terminal takes nothing;
// a termination still ends it at once, with the texts kept.
TEST(SilbeEndToEnd, ATerminationEndsItWhileTheTerminalTakesNothing) {
  WorkDir dir(false);
  const std::string program = (program_dir() / "silbe").string();
  int master = -1;
  winsize size{25, 80, 0, 0};
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(read_until(master, "TASTELMER", 30));
  const std::string keys = "53EST\r";
  ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  read_until_quiet(master, 1, 30);
  // From here on nothing is read.
  for (int i = 0; i < 400; ++i) {
    size.ws_col = static_cast<unsigned short>(80 + i % 2);
    ioctl(master, TIOCSWINSZ, &size);
    pause_for(0.002);
  }
  pause_for(0.3);
  ASSERT_FALSE(wait_child(child, 0).has_value()) << "SILBE ended by itself";
  kill(child, SIGTERM);
  const std::optional<int> code = wait_child(child, 5);
  if (!code) kill(child, SIGKILL), waitpid(child, nullptr, 0);
  close(master);
  ASSERT_EQ(code, 128 + SIGTERM) << "a stalled write held the termination";
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), file_with_line_44("EST"));
}

// Stopped from outside: while it stands the terminal is the shell's again
// (modes, main screen, no mouse reports); when it goes on, as the shell's
// fg makes it, the raw modes and the whole screen are back.
TEST(SilbeEndToEnd, AStopFromOutsideGivesTheTerminalBackUntilItGoesOn) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  type_text_into_slot_44(silbe, "EST");
  const std::string tty = silbe.display("#{pane_tty}");
  const auto modes_now = [&] {
    std::string modes;
    FILE* pipe = popen(("stty -g < " + tty).c_str(), "r");
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) modes += buffer;
    pclose(pipe);
    return modes;
  };
  const std::string raw = modes_now();
  EXPECT_NE(raw, silbe.modes_before());
  silbe.signal_program(SIGTSTP);
  for (int i = 0; i < 50 && silbe.display("#{alternate_on}") != "0"; ++i) pause_for(0.1);
  EXPECT_EQ(silbe.display("#{alternate_on}#{mouse_any_flag}"), "00");
  EXPECT_EQ(modes_now(), silbe.modes_before());
  EXPECT_FALSE(silbe.shows(menu_header)) << silbe.failure_screen();

  silbe.signal_program(SIGCONT);
  wait_for_menu(silbe, "Texteingabe Bank 5");
  EXPECT_EQ(silbe.display("#{alternate_on}"), "1");
  EXPECT_EQ(modes_now(), raw);
  EXPECT_EQ(screen_row(silbe, 10), "                         │ Bank 5                   │");
  // Pastes are bracketed again: a pasted "w" saves nothing.
  silbe.paste("w\n");
  pause_for(0.5);
  EXPECT_TRUE(silbe.shows(menu_header)) << silbe.failure_screen();
  silbe.send_literal("w");
  ASSERT_EQ(silbe.wait_exit(10), 0) << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("EST"));
}

// A dropped connection while a text is being edited: the texts go to a new
// recovery file beside the text file, which stays as it was, as does an
// earlier recovery file; the line below the screen says where they are.
TEST(SilbeEndToEnd, HangUpDuringAnEditKeepsTheTextsInARecoveryFile) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", file_with_line_44("ALT"));
  write_file(dir / "tastel.txt.save", "FRUEHER");
  TmuxSession silbe("silbe", dir.path());
  type_text_into_slot_44(silbe, "EST");
  silbe.send_literal("5");
  ASSERT_TRUE(silbe.wait_for("Texteingabe Bank 5 Bit 3", 10)) << silbe.failure_screen();
  silbe.send_keys({"Enter"});
  ASSERT_TRUE(silbe.wait_for(entry_heading, 10)) << silbe.failure_screen();
  silbe.send_literal("X");
  ASSERT_TRUE(silbe.wait_for("XESTALT", 10)) << silbe.failure_screen();
  silbe.signal_program(SIGHUP);
  ASSERT_EQ(silbe.wait_exit(10), 128 + SIGHUP) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows("Die Texte sind gesichert in ")) << silbe.failure_screen();
  EXPECT_TRUE(silbe.shows("tastel.txt.save.1.")) << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(read_file(dir / "tastel.txt.save.1"), file_with_line_44("XESTALT"));
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), "FRUEHER");
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with_line_44("ALT"));
}

// The terminal itself goes away: the texts are kept all the same.
TEST(SilbeEndToEnd, AClosedTerminalKeepsTheTextsInARecoveryFile) {
  WorkDir dir(false);
  TmuxSession silbe("silbe", dir.path());
  type_text_into_slot_44(silbe, "EST");
  silbe.hang_up();
  const auto saved = [&] {
    return std::filesystem::exists(dir / "tastel.txt.save") && read_file(dir / "tastel.txt.save") == file_with_line_44("EST");
  };
  for (int i = 0; i < 100 && !saved(); ++i) pause_for(0.1);
  EXPECT_TRUE(saved());
  EXPECT_FALSE(std::filesystem::exists(dir / "tastel.txt"));
}

// A text file of a terabyte of holes without a carriage return would take
// many minutes to read; a termination is heard in the middle of it.
TEST(SilbeEndToEnd, TerminationDuringTheLoadOfAHugeFile) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", "ANFANG");
  std::filesystem::resize_file(dir / "tastel.txt", std::uintmax_t{1} << 40);
  TmuxSession silbe("silbe", dir.path());
  pause_for(0.5);
  silbe.signal_program(SIGTERM);
  ASSERT_EQ(silbe.wait_exit(10), 128 + SIGTERM) << silbe.failure_screen();
  EXPECT_EQ(silbe.modes_after(), silbe.modes_before());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"}) << "no recovery file at the start";
}

}  // namespace
