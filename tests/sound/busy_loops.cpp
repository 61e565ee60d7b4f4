#include "busy_loops.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

BusyLoops::BusyLoops(int per_core) {
  const int count = per_core * static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 0; i < count; ++i) {
    const pid_t parent = getpid();
    const pid_t loop = fork();
    if (loop == 0) {
      // A loop must not outlive a test that was killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      volatile unsigned spin = 0;
      for (;;) spin = spin + 1u;
    }
    if (loop > 0) loops_.push_back(loop);
  }
}

BusyLoops::~BusyLoops() {
  for (pid_t loop : loops_) kill(loop, SIGKILL);
  for (pid_t loop : loops_) waitpid(loop, nullptr, 0);
}
