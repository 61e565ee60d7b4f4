#include "busy_loops.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {
// The cores this process may run on: a run pinned to a few (taskset, a CI
// runner's quota) loads those, not every core of the machine.
int usable_cores() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
  return static_cast<int>(std::thread::hardware_concurrency());
}
}  // namespace

BusyLoops::BusyLoops(int per_core) {
  const int count = per_core * usable_cores();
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
