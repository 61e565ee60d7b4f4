/*
 * Forks a child that points its standard streams at files and executes the command, while the
 * parent polls for its end and then reads the files back.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "work_dir.h"

namespace fs = std::filesystem;

Finished run_binary(const fs::path& dir, const std::vector<std::string>& argv, const std::string& stdout_path) {
  const WorkDir capture(false);
  const fs::path out = stdout_path.empty() ? capture / "out" : fs::path(stdout_path);
  const fs::path err = capture / "err";
  const pid_t child = fork();
  if (child == 0) {
    // The streams are reopened after the chdir, so a relative stdout_path is taken from dir. A
    // failure here ends with 127, as does a failed execvp.
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr))
      _exit(127);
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
      // SIGKILL cannot be caught, so this blocking wait returns soon and leaves no zombie.
      waitpid(child, &status, 0);
      return {-1, "", argv[0] + " did not end within 30 s"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child killed by signal 11, for example, gives 128 + 11 = 139.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          stdout_path.empty() ? read_file(out) : "", read_file(err)};
}
