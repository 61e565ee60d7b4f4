/*
 * Starts the three real binaries and checks exit status, output, terminal modes and files left
 * behind. The programs table drives the tests, so a further entry is run through them without new
 * code. The runs come in three forms: run_binary keeps standard output and standard error apart,
 * run_on_terminal gives the program a pseudo-terminal where both arrive mixed, and TmuxSession
 * starts it from a shell. Refusals on a terminal meet in expect_refused, which compares the
 * complete terminal text, so a single stray byte fails the test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "program_run.h"
#include "tmux_session.h"
#include "version.h"
#include "work_dir.h"

namespace {
// The name serves both as the file name of the binary and as the prefix its messages are expected
// to carry.
struct Program {
  std::string name;
  std::vector<std::string> files;  // of the current folder, named in the help
  // Expected as a second line after the usage line, but only when the argument does not look like
  // an option.
  std::string fixed_files;         // the answer to a file on the command line
};

const Program programs[] = {
    {"silbe",
     {"tastel.txt", "tastel.txt.save"},
     "silbe always edits tastel.txt in the current folder; see keyer import and export"},
    {"tastel", {"tastel.txt", "tastel.dat"}, "tastel always converts tastel.txt in the current folder; see keyer convert"},
    {"datplay", {"tastel.dat"}, "datplay always plays tastel.dat in the current folder; see keyer play and wav"},
};

std::string binary(const Program& program) { return (program_dir() / program.name).string(); }

struct TerminalRun {
  // Stays -1 if the pseudo-terminal cannot be set up, which no expected status equals, so such a
  // run fails its test.
  int status = -1;
  std::string written;  // everything the program sent to the terminal
  termios before{};
  termios after{};
};

// Where the standard streams of a run on a terminal go besides it.
struct Streams {
  // An empty string here or in piped_input leaves that stream on the terminal; standard error
  // stays there in any case.
  std::string output_file;                             // standard output into it
  std::string piped_input;                             // standard input from a pipe
  std::optional<std::string> term = "xterm-256color";  // nothing: TERM unset
};

Streams with_term(std::optional<std::string> term) { return {"", "", std::move(term)}; }

// Runs the program on a fresh pseudo-terminal of its own, as a shell would
// start it, and reads what arrives there until it has ended.
TerminalRun run_on_terminal(const std::vector<std::string>& argv, const Streams& streams = {}) {
  TerminalRun run;
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process
  // itself.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slave_name = ptsname(master);
  // Taken before the fork, so the child cannot have changed the modes yet.
  tcgetattr(master, &run.before);
  const pid_t child = fork();
  if (child == 0) {
    // A new session has no controlling terminal, so the open of the slave side that follows can
    // make this terminal the controlling one, as a login would.
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    for (int stream = 0; stream <= 2; ++stream) dup2(slave, stream);
    close(master);
    // The redirections must come after the loop above, which has put the three standard streams on
    // the terminal and would otherwise undo them.
    if (!streams.output_file.empty()) dup2(open(streams.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    if (!streams.piped_input.empty()) {
      int input[2];
      if (pipe(input) != 0) _exit(127);
      // The same process writes the pipe and later reads it, so the input has to fit into the
      // pipe's buffer; a longer one would block here before the program starts.
      if (write(input[1], streams.piped_input.data(), streams.piped_input.size()) < 0) _exit(127);
      // Without this close the program would hold a write end of its own pipe and never see the
      // end of its input.
      close(input[1]);
      dup2(input[0], 0);
    }
    // Changed in the child only, so the environment of the test process stays as it was for the
    // next run.
    if (streams.term) {
      setenv("TERM", streams.term->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
    std::vector<char*> args;
    // execv takes pointers to non-const characters but does not write through them. The strings
    // belong to argv, which lives until the exec.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv fails. _exit rather than exit, so the copied test process neither
    // flushes buffers nor runs exit handlers a second time.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      // A program that hangs is ended after 10 seconds and then shows up as status 128 + 9 = 137.
      kill(child, SIGKILL);
      break;
    }
    // The wait is cut into pieces of 100 ms so that the deadline is also looked at while the
    // program writes nothing.
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO: the program and its terminal are gone
    run.written.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  // Waiting comes after the reading: a program with much output could otherwise block on a full
  // terminal buffer and never end.
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The master side is still open, so the terminal outlives the program and its last modes can be
  // read.
  tcgetattr(master, &run.after);
  close(master);
  return run;
}

bool same_modes(const termios& a, const termios& b) {
  // Compares the four flag words and the control characters; line speeds are left out.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The terminal turns each line feed into CR LF.
std::string as_on_terminal(const std::string& text) {
  std::string shown;
  // "a\n" becomes "a\r\n", which is what the master side reads while output processing is on.
  for (const char ch : text) shown += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return shown;
}

TEST(ProgramOptions, HelpAndVersionWorkWithoutATerminal) {
  const WorkDir dir(false);
  for (const Program& program : programs) {
    const Finished help = run_binary(dir.path(), {binary(program), "--help"});
    EXPECT_EQ(help.status, 0) << program.name << help.err;
    EXPECT_EQ(help.err, "") << program.name;
    EXPECT_NE(help.out.find("Usage: " + program.name + " [OPTIONS]"), std::string::npos) << help.out;
    for (const std::string& file : program.files)
      EXPECT_NE(help.out.find(file), std::string::npos) << program.name << " names no " << file;
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find(program.name + "(1)"), std::string::npos) << help.out;

    const Finished version = run_binary(dir.path(), {binary(program), "--version"});
    EXPECT_EQ(version.status, 0) << program.name;
    EXPECT_EQ(version.out, program.name + " " + suite_version + "\n");
    EXPECT_EQ(version.err, "");
  }
  // Checked after the runs of all programs, so a file created by one of them is found here.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << "no file is touched";
}

// Both kinds of argument end with 2, but only the one without a leading dash is also told which
// files the program works on.
TEST(ProgramOptions, AnyOtherArgumentIsRefusedWithOneUsageLine) {
  const WorkDir dir(false);
  for (const Program& program : programs) {
    const Finished option = run_binary(dir.path(), {binary(program), "--bogus"});
    EXPECT_EQ(option.status, 2) << program.name;
    EXPECT_EQ(option.out, "");
    EXPECT_EQ(option.err,
              program.name + ": unknown argument '--bogus'; usage: " + program.name + " [--help | --version]\n");

    const Finished file = run_binary(dir.path(), {binary(program), "somefile.txt"});
    EXPECT_EQ(file.status, 2) << program.name;
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(file.err, program.name + ": unknown argument 'somefile.txt'; usage: " + program.name +
                            " [--help | --version]\n" + program.fixed_files + "\n");
  }
}

TEST(ProgramOptions, HelpIntoAFullDiskEndsWithExitCode1) {
  const WorkDir dir(false);
  for (const Program& program : programs) {
    // /dev/full opens normally and fails at the write, so the program notices only if it checks
    // that its output really went out.
    const Finished full = run_binary(dir.path(), {binary(program), "--help"}, "/dev/full");
    EXPECT_EQ(full.status, 1) << program.name;
    EXPECT_EQ(full.err, program.name + ": standard output cannot be written\n");
  }
}

TEST(ProgramOptions, OnATerminalHelpIsPlainTextAndTheModesStayAsTheyWere) {
  const WorkDir dir(false);
  for (const Program& program : programs) {
    // The text from the run without a terminal is the yardstick: on a terminal the same bytes must
    // arrive, apart from the line ends.
    const std::string help = run_binary(dir.path(), {binary(program), "--help"}).out;
    for (const std::string option : {"--help", "--version", "bogus"}) {
      const TerminalRun run = run_on_terminal({binary(program), option});
      EXPECT_TRUE(same_modes(run.before, run.after)) << program.name << " " << option;
      // Colours, cursor movements and screen switches begin with an escape byte, so its absence
      // covers them together.
      EXPECT_EQ(run.written.find('\x1b'), std::string::npos) << program.name << " " << option << ": " << run.written;
      if (option == "--help") {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.written, as_on_terminal(help));
      } else if (option == "--version") {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.written, as_on_terminal(program.name + " " + suite_version + "\n"));
      } else {
        // Only the status is checked here; the wording of this refusal is compared in the tests of
        // the refused arguments.
        EXPECT_EQ(run.status, 2);
      }
    }
  }
}
// Nothing goes to the terminal but the one line; no mode is changed.
void expect_refused(const TerminalRun& run, const std::string& line, const std::string& program) {
  // A refused start ends with 1, which tells it apart from the 2 of a wrong command line.
  EXPECT_EQ(run.status, 1) << program << ": " << run.written;
  EXPECT_EQ(run.written, line + "\r\n") << program;
  EXPECT_TRUE(same_modes(run.before, run.after)) << program;
}

TEST(ProgramStart, StreamsThatAreNoTerminalAreRefusedAtOnce) {
  const WorkDir dir(false);
  const std::string log = (dir / "log").string();
  // The entries give only the first two members of Streams, so TERM keeps its default and cannot
  // be the reason for the refusal.
  const struct {
    Streams streams;
    std::string line;
  } cases[] = {
      {{log, ""}, "Die Standardausgabe ist kein Terminal."},
      {{"", "w"}, "Die Standardeingabe ist kein Terminal."},
      {{log, "w"}, "Standardeingabe und Standardausgabe sind keine Terminals."},
  };
  for (const Program& program : programs) {
    for (const auto& refused : cases) {
      expect_refused(run_on_terminal({binary(program)}, refused.streams), refused.line, program.name);
      if (!refused.streams.output_file.empty()) {
        // The file was created by the redirection itself; being empty, it shows that the message
        // went to standard error.
        EXPECT_EQ(read_file(log), "") << program.name;
      }
    }
    // The log stays from the redirected cases and must be the only name in the folder.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"log"}) << "no file is touched";
  }
}

// The same from a shell in tmux, as a user types `silbe > log` or
// `printf w | silbe`: the message on the terminal, its modes and screen
// untouched.
TEST(ProgramStart, RedirectedInAShellTheRefusalIsAllThatShows) {
  // exec without a command redirects the shell's own streams, and a program started from it
  // afterwards inherits them.
  const struct {
    const char* redirection;
    const char* line;
  } cases[] = {
      {"exec > log", "Die Standardausgabe ist kein Terminal."},
      {"printf w > keys; exec < keys", "Die Standardeingabe ist kein Terminal."},
  };
  for (const Program& program : programs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + ": " + c.redirection);
      // A folder for each case, so that the log of one case cannot be mistaken for output of the
      // next.
      const WorkDir dir(false);
      TmuxSession shell(program.name, dir.path(), {}, 80, 25, c.redirection);
      ASSERT_EQ(shell.wait_exit(10), 1) << shell.failure_screen();
      EXPECT_TRUE(shell.shows(c.line)) << shell.failure_screen();
      EXPECT_EQ(shell.modes_after(), shell.modes_before());
      // Both tmux flags must be 0: the program has neither left the alternate screen on nor mouse
      // reporting.
      EXPECT_EQ(shell.display("#{alternate_on}#{mouse_any_flag}"), "00");
      // Only the first redirection creates a log.
      if (std::filesystem::exists(dir / "log")) {
        EXPECT_EQ(read_file(dir / "log"), "");
      }
    }
  }
}

TEST(ProgramStart, TermUnsetOrEmptyIsSaidSo) {
  for (const Program& program : programs) {
    // The first value removes TERM from the environment, the second sets it to nothing; both must
    // give the same message.
    for (const std::optional<std::string>& term : {std::optional<std::string>(), std::optional<std::string>("")})
      expect_refused(run_on_terminal({binary(program)}, with_term(term)),
                     "Die Umgebungsvariable TERM ist nicht gesetzt.", program.name);
  }
}

// The refusals quote what came from outside with its control bytes shown.
TEST(ProgramStart, RefusalsShowControlBytesEscaped) {
  for (const Program& program : programs) {
    const TerminalRun type = run_on_terminal({binary(program)}, with_term("xterm\x1b]0;X\a\xc2\x9b"));
    expect_refused(type, "Das Terminal \"xterm\\e]0;X\\a\\u009b\" kann nicht benutzt werden.", program.name);
    // The bytes e2 80 ae are U+202E, which reverses the direction of the text after it. It is no
    // control byte in the narrow sense but must be escaped too.
    const TerminalRun argument = run_on_terminal({binary(program), "\x1b]0;X\a\xe2\x80\xae"});
    EXPECT_EQ(argument.status, 2) << program.name;
    EXPECT_EQ(argument.written, program.name + ": unknown argument '\\e]0;X\\a\\u202e'; usage: " + program.name +
                                    " [--help | --version]\r\n" + program.fixed_files + "\r\n");
  }
}
}  // namespace
