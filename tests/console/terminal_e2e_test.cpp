// The terminal back end in a real terminal: console_probe in tmux.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"
#include "work_dir.h"

namespace {
constexpr double timeout_s = 10;
// Screen rows counted from 1: the log fills rows 8 to 21, while indexes from line_with count from
// 0.
constexpr int first_log_row = 8, log_rows = 14;

// Blank lines inside the text are kept, so an index plus 1 is the screen row. A newline at the
// very end adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The event lines the probe lists.
std::vector<std::string> event_log(const std::string& screen) {
  const std::vector<std::string> lines = lines_of(screen);
  std::vector<std::string> log;
  // A capture may hold fewer than 21 lines, so the loop also stops at its end. Empty rows are left
  // out, which makes a log with two events a vector of two.
  for (int row = first_log_row; row < first_log_row + log_rows && row <= static_cast<int>(lines.size()); ++row) {
    const std::string line = trimmed(lines[static_cast<std::size_t>(row - 1)]);
    if (!line.empty()) log.push_back(line);
  }
  return log;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Index of the first line holding text, or -1.
int line_with(const std::string& screen, const std::string& text) {
  const std::vector<std::string> lines = lines_of(screen);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// One probe in its own tmux session and directory. The directory must stay declared before the
// session: members are built in that order, and the session's constructor already uses dir.path().
struct Probe {
  WorkDir dir{false};
  TmuxSession tmux;

  explicit Probe(const TmuxSession::Environment& env = {}, int columns = 80, int rows = 25)
      : tmux("console_probe", dir.path(), env, columns, rows) {}

  // Tests on a full-size terminal call this before they send anything, so that keys and signals
  // meet a probe that has shown "ready".
  void start() { ASSERT_TRUE(tmux.wait_for("ready", timeout_s)) << tmux.capture(); }

  // Reads the process number from probe.pid in the probe's directory, so a signal goes to the
  // probe itself and not to the shell or tmux.
  pid_t pid() { return static_cast<pid_t>(std::stoi(read_file(dir / "probe.pid"))); }

  // Polls until the probe lists exactly these events.
  void expect_log(const std::vector<std::string>& expected) {
    // The probe redraws in its own time, so one capture could come too early. The first exact
    // match ends the wait; a missing, extra or reordered event runs into the deadline, and the
    // last screen seen goes into the failure.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    std::string screen;
    while (std::chrono::steady_clock::now() < end) {
      screen = tmux.capture();
      if (event_log(screen) == expected) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ADD_FAILURE() << "expected events:\n" << joined(expected) << "screen:\n" << screen;
  }

  // Polls like expect_log, but asks tmux for a format such as "#{cursor_x},#{cursor_y}", whose
  // positions count from 0.
  void expect_display(const std::string& format, const std::string& expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    std::string value;
    while (std::chrono::steady_clock::now() < end) {
      value = tmux.display(format);
      if (value == expected) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ADD_FAILURE() << format << " is " << value << ", expected " << expected << "\n" << tmux.capture();
  }

  // The exit code; the terminal modes must be the shell's again.
  void expect_exit(int code) {
    const std::optional<int> got = tmux.wait_exit(timeout_s);
    // An empty result means the probe was still running at the timeout; stopping here keeps the
    // next line from reading a value that is not there.
    ASSERT_TRUE(got) << tmux.capture();
    EXPECT_EQ(*got, code) << tmux.capture();
    EXPECT_EQ(tmux.modes_after(), tmux.modes_before());
    // A sanitizer report on the screen fails the test even where the exit code is the expected
    // one.
    EXPECT_EQ(line_with(tmux.capture(), "Sanitizer"), -1) << tmux.capture();
  }
};

TEST(TerminalE2e, ShowsColoursAndGlyphs) {
  struct Case {
    const char* term;
    std::vector<std::string> fragments;  // of row 2, with escapes
  };
  const Case cases[] = {
      // PC blue, cyan, red, brown; light blue and yellow as bright colours;
      // blue and red backgrounds.
      {"tmux-256color", {"\x1b[34m1", "\x1b[36m3", "\x1b[31m4", "\x1b[33m6", "\x1b[94m9", "\x1b[93mE", "\x1b[44m1",
                         "\x1b[41m4"}},
      // Eight colours: the bright ones in bold.
      {"screen", {"\x1b[34m1", "\x1b[31m4", "\x1b[1m\x1b[30m8\x1b[34m9", "\x1b[44m1"}},
  };
  for (const Case& c : cases) {
    // TERM is read from the environment at the start, so each terminal type needs a probe of its
    // own.
    Probe probe(TmuxSession::Environment{{"TERM", c.term}});
    probe.start();
    const std::vector<std::string> rows = lines_of(probe.tmux.capture(true));
    // Must come before the indexing below, which reaches up to rows[4].
    ASSERT_GE(rows.size(), 5u);
    // The message leaves out the fragment's first byte, the escape, so that the rest prints as
    // readable text instead of colouring the test output.
    for (const std::string& fragment : c.fragments)
      EXPECT_NE(rows[1].find(fragment), std::string::npos) << c.term << ": no " << fragment.substr(1) << " in\n"
                                                           << rows[1].substr(0, 400);
    const std::vector<std::string> plain = lines_of(probe.tmux.capture());
    EXPECT_EQ(trimmed(plain[0]), "console probe                          mouse: yes") << c.term;
    // These are the code page 437 pictures of bytes 1 to 31 and 127, which must arrive as glyphs
    // and not act as control codes.
    EXPECT_EQ(trimmed(plain[2]), "low:☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂") << c.term;
    EXPECT_EQ(trimmed(plain[3]), "high:░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀") << c.term;
    EXPECT_EQ(trimmed(plain[4]), "text:äöüß ÄÖÜ") << c.term;
  }
}

TEST(TerminalE2e, KeysArriveAsPcCodes) {
  struct Case {
    std::string key;  // a tmux key name, or text sent as it is after "-l "
    const char* logged;
  };
  // Keys without a character arrive as 0 and a scan code, such as 0 72 for Up. In the older mouse
  // form each byte is the value plus 32: \x48 is 72 and gives column 40, \x2a is 42 and gives row
  // 10. A null entry stands for input that must log nothing.
  const Case cases[] = {
      {"Up", "key 0 72"},      {"Down", "key 0 80"},    {"Left", "key 0 75"},   {"Right", "key 0 77"},
      {"Home", "key 0 71"},    {"End", "key 0 79"},     {"IC", "key 0 82"},     {"DC", "key 0 83"},
      {"PPage", "key 0 73"},   {"NPage", "key 0 81"},   {"F1", "key 0 59"},     {"F7", "key 0 65"},
      {"F10", "key 0 68"},     {"C-q", "key 17"},       {"C-s", "key 19"},      {"C-z", "key 26"},
      {"Enter", "key 13"},     {"BSpace", "key 8"},     {"Tab", "key 9"},       {"Escape", "key 27"},
      {"-l ä", "key 132"},     {"-l ß", "key 225"},     {"-l A", "key 65"},     {"-l \x1b[99~", nullptr},
      {"-l \x1b[<0;40;10M", "press left 40 10"},        {"-l \x1b[<0;40;10m", "release left 40 10"},
      {"-l \x1b[<2;3;4M", "press right 3 4"},          {"-l \x1b[<2;3;4m", "release right 3 4"},
      {"-l \x1b[M\x20\x48\x2a", "press left 40 10"},    {"-l \x1b[M\x23\x48\x2a", "release left 40 10"},
  };
  Probe probe;
  probe.start();
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.key.rfind("-l ", 0) == 0) {
      probe.tmux.send_literal(c.key.substr(3));
    } else {
      probe.tmux.send_keys({c.key});
    }
    // There is no event to wait for here; a stray one would show up in the next case, whose log
    // must match exactly.
    if (c.logged == nullptr) continue;
    expected.push_back(c.logged);
    // The log has 14 rows, so the fifteenth event pushes out the first, and the expected list
    // drops its oldest entry in step.
    if (expected.size() > log_rows) expected.erase(expected.begin());
    SCOPED_TRACE(c.key);
    probe.expect_log(expected);
  }
}

TEST(TerminalE2e, CursorFollowsTheScreen) {
  Probe probe;
  probe.start();
  // tmux counts from 0, so 0,7 is column 1 of row 8, the first log row. The last field is 1 while
  // the cursor is visible.
  probe.expect_display("#{cursor_x},#{cursor_y},#{cursor_flag}", "0,7,1");
  probe.tmux.send_keys({"h"});
  probe.expect_display("#{cursor_flag}", "0");
  probe.tmux.send_keys({"b", "Up"});
  probe.expect_display("#{cursor_x},#{cursor_y},#{cursor_flag}", "0,8,1");
}

TEST(TerminalE2e, CtrlCEndsWith255AndRestoresTheTerminal) {
  Probe probe;
  probe.start();
  probe.tmux.send_keys({"Up"});
  probe.expect_log({"key 0 72"});
  probe.tmux.send_keys({"C-c"});
  probe.expect_exit(255);
  const std::string screen = probe.tmux.capture();
  EXPECT_EQ(line_with(screen, "console probe"), 0) << screen;
  // The last screen stays readable after the exit: the event is still in row 8, index 7, and the
  // shell's ^C stands directly below it.
  EXPECT_EQ(line_with(screen, "key 0 72"), first_log_row - 1) << screen;
  EXPECT_EQ(line_with(screen, "^C"), first_log_row) << screen;
}

TEST(TerminalE2e, StopSignalsEndEvenALongWait) {
  // SIGTERM and SIGHUP end with 128 plus the signal number, 15 and 1. SIGINT gives 255, the same
  // code as Ctrl-C at the keyboard, and not 130.
  const std::pair<int, int> cases[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 255}};
  for (const auto& [signal_number, code] : cases) {
    SCOPED_TRACE(signal_number);
    Probe probe;
    probe.start();
    probe.tmux.send_keys({"w"});
    // The test has no text to poll for after the w, so a fixed pause gives the probe time to begin
    // its wait before the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(probe.pid(), signal_number), 0);
    probe.expect_exit(code);
    EXPECT_EQ(line_with(probe.tmux.capture(), "console probe"), 0) << probe.tmux.capture();
  }
}

TEST(TerminalE2e, RuntimeErrorReportComesBelowTheLastScreen) {
  // With and without an alternate screen to come back from.
  for (const char* term : {"tmux-256color", "linux"}) {
    SCOPED_TRACE(term);
    Probe probe(TmuxSession::Environment{{"TERM", term}});
    probe.start();
    probe.tmux.send_keys({"Up"});
    probe.expect_log({"key 0 72"});
    probe.tmux.send_keys({"r"});
    probe.expect_exit(106);
    const std::string screen = probe.tmux.capture();
    EXPECT_EQ(line_with(screen, "console probe"), 0) << screen;
    // The first and the last find agree only if the title is there once, so a second copy of the
    // screen left by the exit would fail.
    EXPECT_EQ(screen.find("console probe"), screen.rfind("console probe")) << screen;
    EXPECT_EQ(line_with(screen, "Runtime error 106 at probe."), line_with(screen, "key 0 72") + 1) << screen;
  }
}

TEST(TerminalE2e, AnUncaughtExceptionStillRestoresTheTerminal) {
  Probe probe;
  probe.start();
  probe.tmux.send_keys({"x"});
  // An uncaught exception ends in abort, so the code is that of SIGABRT, 128 + 6 = 134 on Linux.
  probe.expect_exit(128 + SIGABRT);
  const std::string screen = probe.tmux.capture();
  EXPECT_EQ(line_with(screen, "console probe"), 0) << screen;
  EXPECT_GT(line_with(screen, "probe exception"), line_with(screen, "ready")) << screen;
}

TEST(TerminalE2e, StandardErrorWaitsUntilTheScreenIsDown) {
  Probe probe;
  probe.start();
  probe.tmux.send_keys({"e", "Up"});
  // The Up serves as a marker: keys are handled in order, so once it is listed the e has been
  // dealt with, and the missing error text below means it is held back and not merely late.
  probe.expect_log({"key 0 72"});
  EXPECT_EQ(line_with(probe.tmux.capture(), "probe stderr line"), -1) << probe.tmux.capture();
  probe.tmux.send_keys({"q"});
  probe.expect_exit(0);
  const std::string screen = probe.tmux.capture();
  EXPECT_EQ(line_with(screen, "console probe"), 0) << screen;
  EXPECT_GT(line_with(screen, "probe stderr line"), line_with(screen, "key 0 72")) << screen;
}

TEST(TerminalE2e, AnUnknownTerminalTypeIsReportedPlainly) {
  Probe probe(TmuxSession::Environment{{"TERM", "no-such-terminal"}});
  // No start() here: the probe gives up before it shows "ready", so the test waits for the exit
  // straight away.
  probe.expect_exit(1);
  EXPECT_EQ(line_with(probe.tmux.capture(), "\"no-such-terminal\" kann nicht benutzt werden."), 0)
      << probe.tmux.capture();
}

TEST(TerminalE2e, SmallTerminalWaitsForAResize) {
  Probe probe({}, 60, 20);
  ASSERT_TRUE(probe.tmux.wait_for("mindestens 80x25", timeout_s)) << probe.tmux.capture();
  // A key typed meanwhile waits in the queue; a click on the hidden grid is dropped.
  probe.tmux.send_literal("\x1b[<0;5;5M\x1b[<0;5;5m");
  probe.tmux.send_keys({"a"});
  probe.tmux.resize(100, 30);
  // "ready" can be awaited only now, after the resize to 100x30 has made room for the 80x25 grid.
  probe.start();
  probe.tmux.send_keys({"Up"});
  probe.expect_log({"key 97", "key 0 72"});
  // The grid sits at the top left of the larger terminal.
  EXPECT_EQ(trimmed(lines_of(probe.tmux.capture())[0]), "console probe                          mouse: yes");
  // Column 95, row 28 lies outside the grid but inside the terminal, and the press is still
  // reported with its true position.
  probe.tmux.send_literal("\x1b[<0;95;28M");
  probe.expect_log({"key 97", "key 0 72", "press left 95 28"});
  probe.tmux.resize(70, 25);
  ASSERT_TRUE(probe.tmux.wait_for("mindestens 80x25", timeout_s)) << probe.tmux.capture();
  // Ctrl-C must still end the probe while the too-small message covers the screen.
  probe.tmux.send_keys({"C-c"});
  probe.expect_exit(255);
}

// Esc, then "[B" after a pause, as a slow link splits an arrow key: one key
// while the pause is within the escape delay (ESCDELAY, else 100 ms), else
// the three keys; a lone Esc still arrives on its own.
TEST(TerminalE2e, ASplitArrowKeyIsOneKeyWithinTheEscapeDelay) {
  // The pauses stay well away from the delay in force: 20 and 400 ms against the default 100, 300
  // against 1000, 200 against 10. This leaves room for a slow machine.
  const struct {
    const char* escdelay;
    int pause_ms;
    std::vector<std::string> logged;
  } cases[] = {
      {nullptr, 20, {"key 0 80"}},
      {nullptr, 400, {"key 27", "key 91", "key 66"}},
      {"1000", 300, {"key 0 80"}},
      {"10", 200, {"key 27", "key 91", "key 66"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.escdelay ? c.escdelay : "unset") + ", " + std::to_string(c.pause_ms) + " ms");
    TmuxSession::Environment env;
    if (c.escdelay) env.emplace_back("ESCDELAY", c.escdelay);
    Probe probe(env);
    probe.start();
    probe.tmux.send_literal("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
    probe.tmux.send_literal("[B");
    // Checked before the lone Escape is sent, since an Esc arriving early could join the bytes
    // still being held.
    probe.expect_log(c.logged);
    probe.tmux.send_keys({"Escape"});
    std::vector<std::string> with_esc = c.logged;
    with_esc.push_back("key 27");
    probe.expect_log(with_esc);
  }
}
}  // namespace
