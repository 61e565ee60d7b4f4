/*
 * Forks a child for each measurement, gets its report back through a pipe as raw bytes, and reads
 * CPU time from the kernel's process and thread clocks. The constructor leaves the parent with the
 * pipe's read end and, where asked for, the terminal's master side. finish() polls these for all
 * children together, closes each when it runs dry, and then reaps the processes.
 */
#include "child_runs.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "capture_config.h"

namespace {
double seconds_of(clockid_t clock) {
  timespec now{};
  // A thread that ends between being listed and being read has no clock left, and adds 0.
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Linux names a thread's CPU clock by its id.
double task_cpu_seconds(int tid) { return seconds_of(static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u)); }

bool is_card_thread(const std::filesystem::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name == standin_card_thread;
}

// The CPU seconds of the threads but the first, and of the stand-in card's
// recorder among them.
struct OtherThreads {
  double sound = 0;
  double card = 0;
};

OtherThreads other_threads() {
  OtherThreads threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const int tid = std::stoi(task.path().filename().string());
    if (tid == getpid()) continue;
    (is_card_thread(task.path()) ? threads.card : threads.sound) += task_cpu_seconds(tid);
  }
  return threads;
}
}  // namespace

double process_cpu_seconds() { return seconds_of(CLOCK_PROCESS_CPUTIME_ID) - other_threads().card; }

double thread_cpu_seconds() { return seconds_of(CLOCK_THREAD_CPUTIME_ID); }

double other_threads_cpu_seconds() { return other_threads().sound; }

ChildRun::ChildRun(const std::function<ChildReport()>& body, bool with_terminal) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) fail("pipe");
  // Empties the buffer first, or the child would inherit a copy of the unprinted text.
  std::fflush(stdout);
  if (with_terminal) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid = forkpty(&terminal_fd, nullptr, nullptr, &size);
  } else {
    pid = fork();
  }
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(pipe_fds[0]);
    const ChildReport report = body();
    if (write(pipe_fds[1], &report, sizeof report) != sizeof report) _exit(1);
    // _exit skips the exit handlers and static destructors that the fork copied from the parent.
    _exit(0);
  }
  // With this copy of the write end closed, a child that dies without reporting shows up in
  // finish() as end of file.
  close(pipe_fds[1]);
  report_fd = pipe_fds[0];
}

std::vector<ChildReport> finish(std::vector<ChildRun>& runs) {
  std::vector<ChildReport> reports(runs.size());
  std::vector<std::size_t> filled(runs.size(), 0);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      for (int fd : {runs[i].report_fd, runs[i].terminal_fd}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owner.push_back(i);
      }
    }
    if (fds.empty()) break;
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      ChildRun& run = runs[owner[k]];
      if (fds[k].fd == run.report_fd) {
        // A read may bring only part of a report, so bytes go in behind those already there. Once
        // it is full, the size asked for is 0, read returns 0 and the pipe is closed below.
        auto* into = reinterpret_cast<char*>(&reports[owner[k]]) + filled[owner[k]];
        const ssize_t got = read(run.report_fd, into, sizeof(ChildReport) - filled[owner[k]]);
        if (got > 0) {
          filled[owner[k]] += static_cast<std::size_t>(got);
          continue;
        }
        close(run.report_fd);
        run.report_fd = -1;
      } else {
        // Whatever the program shows goes nowhere; it must not block on it.
        char screen[4096];
        if (read(run.terminal_fd, screen, sizeof screen) > 0) continue;
        close(run.terminal_fd);
        run.terminal_fd = -1;
      }
    }
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    waitpid(runs[i].pid, nullptr, 0);
    // Part of a report is worthless; the default one has done = false.
    if (filled[i] != sizeof(ChildReport)) reports[i] = ChildReport{};
  }
  return reports;
}
