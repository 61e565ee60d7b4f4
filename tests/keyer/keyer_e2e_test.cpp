#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "slot_texts.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

struct Finished {
  int status;
  std::string out;
  std::string err;
};

// Runs a program in `dir` with its output in files of a directory of its
// own; a run that has not ended after 30 s is killed and fails the test.
Finished run_in(const fs::path& dir, const std::vector<std::string>& argv, const std::string& stdout_path = "") {
  const WorkDir capture(false);
  const fs::path out = stdout_path.empty() ? capture / "out" : fs::path(stdout_path);
  const fs::path err = capture / "err";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << argv[0] << " did not end";
      return {-1, "", ""};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          stdout_path.empty() ? read_file(out) : "", read_file(err)};
}

std::string keyer_binary() { return (program_dir() / "keyer").string(); }

// As a user without privileges: file permissions hold also when the tests
// run as root.
std::vector<std::string> unprivileged(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  return argv;
}

TEST(KeyerProgram, ConvertsDecodesAndEndsWithTheDocumentedCodes) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{1, "CQ CQ DE DL1ABC"}, {128, "EE"}})));
  Finished run = run_in(dir.path(), {keyer_binary(), "convert", "--long-gaps", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  run = run_in(dir.path(), {keyer_binary(), "decode"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, read_file(dir / "tastel.txt"));
  EXPECT_EQ(run.err, "tastel.dat: letter gap 4 units (convert with --long-gaps)\n");
  EXPECT_EQ(run_in(dir.path(), {keyer_binary(), "--version"}).out, "keyer 1.0.0\n");
  run = run_in(dir.path(), {keyer_binary(), "decode", "--bogus"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--bogus"), std::string::npos) << run.err;
  EXPECT_EQ(run_in(dir.path(), {keyer_binary(), "info", "missing.dat"}).status, 1);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
}

TEST(KeyerProgram, AFullStandardOutputIsAnError) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{1, "E"}})));
  const Finished run = run_in(dir.path(), {keyer_binary(), "export"}, "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: standard output cannot be written\n");
}

TEST(KeyerProgram, FilesTheUserMayNotReadOrWrite) {
  WorkDir dir(false);
  fs::permissions(dir.path(), fs::perms::all);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{1, "E"}})));
  write_file(dir / "tastel.dat", image_string(convert_texts(texts_with({{1, "E"}}), false).image));
  fs::permissions(dir / "tastel.txt", fs::perms::none);
  fs::permissions(dir / "tastel.dat", fs::perms::none);
  const std::string denied = ": Permission denied\n";
  struct DeniedCase {
    std::vector<std::string> arguments;
    std::string error;
  };
  const DeniedCase cases[] = {
      {{"convert", "-o", "new.dat"}, "keyer: tastel.txt" + denied},
      {{"export"}, "keyer: tastel.txt" + denied},
      {{"decode"}, "keyer: tastel.dat" + denied},
      {{"info"}, "keyer: tastel.dat" + denied},
      {{"wav", "-o", "new.wav", "0", "0"}, "keyer: tastel.dat" + denied},
  };
  for (const DeniedCase& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::vector<std::string> argv{keyer_binary()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const Finished run = run_in(dir.path(), unprivileged(argv));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.error);
  }
  // A directory the user may not write to: nothing is left behind.
  const fs::path closed = dir / "closed";
  fs::create_directory(closed);
  fs::permissions(closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  write_file(dir / "lines.txt", "CQ\n");
  fs::permissions(dir / "lines.txt", fs::perms::owner_read | fs::perms::others_read);
  const Finished run = run_in(dir.path(), unprivileged({keyer_binary(), "import", "lines.txt", "-o", "closed/t.txt"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: closed/t.txt: cannot be written: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(closed));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"closed", "lines.txt", "tastel.dat", "tastel.txt"}));
}

TEST(KeyerProgram, AnOutputThroughALinkReplacesItsTarget) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{2, "T"}})));
  write_file(dir / "real.dat", "EARLIER");
  fs::create_symlink("real.dat", dir / "link.dat");
  EXPECT_EQ(run_in(dir.path(), {keyer_binary(), "convert", "-q", "-o", "link.dat"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(read_file(dir / "real.dat"), image_string(convert_texts(texts_with({{2, "T"}}), false).image));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.dat", "real.dat", "tastel.txt"}));
}

TEST(KeyerProgram, InfoFitsTheTextsToTheTerminal) {
  WorkDir dir(false);
  write_file(dir / "tastel.dat", image_string(convert_texts(texts_with({{1, std::string(100, 'E')}}), false).image));
  const fs::path script = dir / "info.sh";
  write_file(script, "#!/bin/sh\nexec " + keyer_binary() + " info\n");
  fs::permissions(script, fs::perms::owner_all);
  TmuxSession session(script.string(), dir.path(), {}, 60, 25);
  ASSERT_EQ(session.wait_exit(10), 0) << session.failure_screen();
  const std::string screen = session.capture();
  // 34 columns before the text leave 26: 25 characters and the ellipsis.
  EXPECT_NE(screen.find("   0    0     1    405    52.6 s  " + std::string(25, 'E') + "\u2026\n"), std::string::npos)
      << screen;
}

}  // namespace
