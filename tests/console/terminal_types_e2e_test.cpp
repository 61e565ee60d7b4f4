// The three programs on the terminal types users have, in tmux: crashes give
// the terminal back, the cursor shape arrives when it changes, a terminal
// made too small does not stop the program, Ctrl-Q Ctrl-C is Ctrl-Break
// outside the menu, and terminals that cannot be used are told so.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "capture_config.h"
#include "tmux_session.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace {
constexpr double timeout_s = 10;
const std::vector<std::string> terminal_types = {"xterm-256color", "xterm", "linux", "vt100", "screen"};

struct Program {
  const char* name;
  const char* ready;  // shown once the program waits for the user
};
// Cases print by name, so the test lists stay readable.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }
const Program silbe{"silbe", "Texteingabe Bank 1"};
const Program tastel{"tastel", "weiter mit <RETURN>"};
const Program datplay{"datplay", "Geschwindigkeit einstellen"};

// One program in tmux on one terminal type, in a fresh directory that holds
// what it needs to reach its first screen.
struct ProgramRun {
  WorkDir dir{false};
  std::string term;
  TmuxSession tmux;

  ProgramRun(const Program& program, const std::string& terminal_type, TmuxSession::Environment env = {},
      const std::string& limits = "")
      : term(terminal_type), tmux(program.name, prepared(dir), with_term(env, terminal_type), 80, 25, limits) {}

  static const std::filesystem::path& prepared(const WorkDir& dir) {
    write_file(dir / "tastel.dat", std::string(16 * 4096, '\0'));
    return dir.path();
  }
  static TmuxSession::Environment with_term(TmuxSession::Environment env, const std::string& term) {
    env.emplace_back("TERM", term);
    return env;
  }

  // The pane's modes that a program may change, as tmux sees them.
  std::string pane_modes() {
    return tmux.display("alternate #{alternate_on} mouse #{mouse_any_flag}#{mouse_standard_flag}#{mouse_sgr_flag}"
                        " cursor #{cursor_flag}");
  }

  void expect_exit(int code) {
    const std::optional<int> got = tmux.wait_exit(timeout_s);
    ASSERT_TRUE(got) << tmux.failure_screen();
    EXPECT_EQ(*got, code) << tmux.failure_screen();
    EXPECT_EQ(tmux.modes_after(), tmux.modes_before());
    EXPECT_EQ(pane_modes(), "alternate 0 mouse 000 cursor 1") << tmux.failure_screen();
    const std::string screen = tmux.capture();
    EXPECT_EQ(screen.find("$<"), std::string::npos) << "padding written as text\n" << screen;
    EXPECT_EQ(screen.find("Sanitizer"), std::string::npos) << screen;
  }
};

std::string readable(const std::string& name) {
  std::string out;
  for (char ch : name) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return out;
}

// Polls a growing file until it holds text after position `from`; gives the
// position after it, or npos.
std::size_t wait_in_file(const std::filesystem::path& file, const std::string& text, std::size_t from) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (std::chrono::steady_clock::now() < end) {
    const std::string bytes = std::filesystem::exists(file) ? read_file(file) : "";
    const std::size_t at = bytes.find(text, from);
    if (at != std::string::npos) return at + text.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::string::npos;
}

using CrashCase = std::tuple<Program, int, std::string>;

class CrashSignal : public ::testing::TestWithParam<CrashCase> {};

// The terminal is as the shell had it: modes, screen, mouse and cursor.
TEST_P(CrashSignal, GivesTheTerminalBackAndEndsByTheSignal) {
  const auto& [program, signal_number, term] = GetParam();
  ProgramRun run(program, term);
  ASSERT_TRUE(run.tmux.wait_for(program.ready, timeout_s)) << run.tmux.failure_screen();
  if (term != "linux" && term != "vt100") {
    EXPECT_NE(run.pane_modes().find("alternate 1"), std::string::npos);
  }
  ASSERT_EQ(kill(run.tmux.program_pid(), signal_number), 0);
  run.expect_exit(128 + signal_number);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CrashSignal,
    ::testing::Combine(::testing::Values(silbe, tastel, datplay), ::testing::Values(SIGSEGV, SIGABRT),
                       ::testing::ValuesIn(terminal_types)),
    [](const ::testing::TestParamInfo<CrashCase>& param) {
      return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) == SIGSEGV ? "_SEGV_" : "_ABRT_") +
             readable(std::get<2>(param.param));
    });

// What each terminal type is sent for the block and the normal cursor, and
// at the end to give the user's own cursor back.
struct ShapeCase {
  std::string term;
  std::string block, normal, reset;
};
void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.term; }

class CursorShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShape, ReachesTheTerminalAtTheInsertKeyAndIsResetAtTheEnd) {
  const ShapeCase& shape = GetParam();
  ProgramRun run(silbe, shape.term);
  ASSERT_TRUE(run.tmux.wait_for(silbe.ready, timeout_s)) << run.tmux.failure_screen();
  run.tmux.send_literal("10");
  ASSERT_TRUE(run.tmux.wait_for("Einfügen", timeout_s)) << run.tmux.failure_screen();
  const std::filesystem::path stream = run.dir / "pty-output";
  run.tmux.record_output(stream);
  run.tmux.send_keys({"IC"});
  ASSERT_TRUE(run.tmux.wait_for("Überschreiben", timeout_s)) << run.tmux.failure_screen();
  std::size_t at = 0;
  if (!shape.block.empty()) {
    at = wait_in_file(stream, shape.block, at);
    ASSERT_NE(at, std::string::npos) << "no block cursor in: " << read_file(stream);
  }
  run.tmux.send_keys({"IC"});
  ASSERT_TRUE(run.tmux.wait_for("Einfügen", timeout_s)) << run.tmux.failure_screen();
  if (!shape.normal.empty()) {
    at = wait_in_file(stream, shape.normal, at);
    ASSERT_NE(at, std::string::npos) << "no normal cursor in: " << read_file(stream);
  }
  run.tmux.send_keys({"Enter"});
  ASSERT_TRUE(run.tmux.wait_for("Write File", timeout_s)) << run.tmux.failure_screen();
  run.tmux.send_literal("w");
  run.expect_exit(0);
  if (!shape.reset.empty()) {
    EXPECT_NE(wait_in_file(stream, shape.reset, at), std::string::npos) << "no reset in: " << read_file(stream);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TerminalTypes, CursorShape,
    ::testing::Values(ShapeCase{"xterm-256color", "\x1b[1 q", "\x1b[3 q", "\x1b[0 q"},
                      ShapeCase{"xterm", "\x1b[1 q", "\x1b[3 q", "\x1b[0 q"},
                      ShapeCase{"tmux-256color", "\x1b[1 q", "\x1b[3 q", "\x1b[0 q"},
                      ShapeCase{"linux", "\x1b[?25h\x1b[?8c", "\x1b[?25h\x1b[?0c", "\x1b[?25h\x1b[?0c"},
                      ShapeCase{"screen", "\x1b[34l", "\x1b[34h\x1b[?25h", "\x1b[34h\x1b[?25h"},
                      ShapeCase{"vt100", "", "", ""}),
    [](const ::testing::TestParamInfo<ShapeCase>& param) { return readable(param.param.term); });

using TermCase = std::string;

class OnEveryTerminal : public ::testing::TestWithParam<TermCase> {};

TEST_P(OnEveryTerminal, CtrlQThenCtrlCEndsTastelAndDatplayWith255) {
  for (const Program& program : {tastel, datplay}) {
    SCOPED_TRACE(program.name);
    ProgramRun run(program, GetParam());
    ASSERT_TRUE(run.tmux.wait_for(program.ready, timeout_s)) << run.tmux.failure_screen();
    run.tmux.send_keys({"C-q", "C-c"});
    run.expect_exit(255);
  }
}

// The test signal of the speed setting goes on at 130 ms a unit while the
// terminal is too small, and a key typed meanwhile is kept.
TEST_P(OnEveryTerminal, APlayKeepsItsTimelineWhileTheTerminalIsTooSmall) {
  WorkDir capture_dir(false);
  const std::filesystem::path wav_path = capture_dir / "datplay.wav";
  ProgramRun run(datplay, GetParam(), {{"ALSA_CONFIG_PATH", write_capture_config(capture_dir.path(), wav_path).string()}});
  ASSERT_TRUE(run.tmux.wait_for(datplay.ready, timeout_s)) << run.tmux.failure_screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  run.tmux.resize(60, 20);
  ASSERT_TRUE(run.tmux.wait_for("(jetzt 60x20).", timeout_s)) << run.tmux.failure_screen();
  ASSERT_TRUE(run.tmux.shows("mindestens 80x25")) << run.tmux.failure_screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.tmux.send_literal("0");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Back to 80x25 within the first pass of 2.73 s; the "0" ends it.
  run.tmux.resize(80, 25);
  ASSERT_TRUE(run.tmux.wait_for("Welche Bank", timeout_s)) << run.tmux.failure_screen();
  run.tmux.type_line("-1");
  run.expect_exit(0);

  const Wav wav = read_wav(wav_path);
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, 2200);
  const std::vector<UnitRun> pass = key_down_runs("000111010101011100000");
  ASSERT_EQ(intervals.size(), pass.size());
  const double per_ms = wav.rate / 1000.0;
  const EdgeErrors errors = compare_edges(intervals, pass, 130 * per_ms);
  EXPECT_LE(errors.largest, 2 * per_ms) << "samples";
}

TEST_P(OnEveryTerminal, ModifiedKeysCloseTheHelpScreen) {
  for (const char* key : {"C-Left", "S-Up", "M-Home", "F11", "C-F1", "M-a"}) {
    SCOPED_TRACE(key);
    ProgramRun run(silbe, GetParam());
    ASSERT_TRUE(run.tmux.wait_for(silbe.ready, timeout_s)) << run.tmux.failure_screen();
    run.tmux.send_literal("h");
    ASSERT_TRUE(run.tmux.wait_for("weiter mit <RETURN>", timeout_s)) << run.tmux.failure_screen();
    run.tmux.send_keys({key});
    ASSERT_TRUE(run.tmux.wait_for("Hilfsbildschirm anzeigen", timeout_s)) << run.tmux.failure_screen();
    run.tmux.send_keys({"C-c"});
    run.expect_exit(255);
  }
}

INSTANTIATE_TEST_SUITE_P(TerminalTypes, OnEveryTerminal, ::testing::ValuesIn(terminal_types),
                         [](const ::testing::TestParamInfo<TermCase>& param) { return readable(param.param); });

TEST(UnusableTerminal, WithoutCursorAddressingIsRefusedLikeAnUnknownType) {
  for (const char* term : {"dumb", "no-such-terminal"}) {
    ProgramRun run(tastel, term);
    ASSERT_EQ(run.tmux.wait_exit(timeout_s), 1) << run.tmux.failure_screen();
    EXPECT_TRUE(run.tmux.shows(std::string("Das Terminal \"") + term + "\" kann nicht benutzt werden."))
        << run.tmux.failure_screen();
  }
}

TEST(UnusableTerminal, ForLackOfFilesTheMessageSaysSo) {
  // A leak check at the end would need files of its own.
  ProgramRun run(tastel, "xterm", {{"ASAN_OPTIONS", "detect_leaks=0"}}, "ulimit -n 5");
  ASSERT_EQ(run.tmux.wait_exit(timeout_s), 1) << run.tmux.failure_screen();
  EXPECT_TRUE(run.tmux.shows("Das Terminal kann nicht geöffnet werden: zu viele offene Dateien."))
      << run.tmux.failure_screen();
}

// Entries whose capabilities read a parameter as a string, compiled into a
// folder of their own: the programs hand such a capability no number.
struct CraftedEntries {
  WorkDir dir{false};
  CraftedEntries() {
    write_file(dir / "entries",
               "crafted-shape|cursor shape by a string,\n\tSs=\\E[%p1%s q, use=xterm-256color,\n"
               "crafted-colour|colours by strings,\n\tsetaf=\\E[3%p1%sm, setab=\\E[4%p1%l%dm, use=xterm-256color,\n"
               "crafted-cup|cursor address by strings,\n\tcup=\\E[%p1%s;%p2%sH, use=xterm-256color,\n");
    const std::string compile = "tic -x -o '" + dir.path().string() + "' '" + (dir / "entries").string() + "'";
    EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
  }
  TmuxSession::Environment env() const { return {{"TERMINFO", dir.path().string()}}; }
};

TEST(CraftedTerminfo, ShapesAndColoursByStringsAreLeftUnused) {
  const CraftedEntries entries;
  for (const char* term : {"crafted-shape", "crafted-colour"}) {
    SCOPED_TRACE(term);
    ProgramRun run(silbe, term, entries.env());
    ASSERT_TRUE(run.tmux.wait_for(silbe.ready, timeout_s)) << run.tmux.failure_screen();
    run.tmux.send_literal("10");
    ASSERT_TRUE(run.tmux.wait_for("Einfügen", timeout_s)) << run.tmux.failure_screen();
    run.tmux.send_keys({"IC"});
    ASSERT_TRUE(run.tmux.wait_for("Überschreiben", timeout_s)) << run.tmux.failure_screen();
    run.tmux.send_keys({"C-c"});
    run.expect_exit(255);
    for (const Program& program : {tastel, datplay}) {
      ProgramRun other(program, term, entries.env());
      ASSERT_TRUE(other.tmux.wait_for(program.ready, timeout_s)) << other.tmux.failure_screen();
      other.tmux.send_keys({"C-q", "C-c"});
      other.expect_exit(255);
    }
  }
}

TEST(CraftedTerminfo, ACursorAddressByStringsIsRefusedLikeAnUnknownType) {
  const CraftedEntries entries;
  for (const Program& program : {silbe, tastel, datplay}) {
    ProgramRun run(program, "crafted-cup", entries.env());
    ASSERT_EQ(run.tmux.wait_exit(timeout_s), 1) << run.tmux.failure_screen();
    EXPECT_TRUE(run.tmux.shows("Das Terminal \"crafted-cup\" kann nicht benutzt werden.")) << run.tmux.failure_screen();
  }
}
}  // namespace
