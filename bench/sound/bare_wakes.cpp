/*
 * Keeps a thread that only sleeps from one absolute deadline to the next, and reads its CPU time
 * and run count back under the name it gave itself.
 */
#include "bare_wakes.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "process_cpu.h"

namespace {
constexpr const char* thread_name = "bare-wakes";
// The sound thread's, which it also goes without where it is refused.
constexpr int real_time_priority = 5;

// Carries whole seconds out of tv_nsec, as clock_nanosleep rejects 1000000000 or more: 999000000
// plus 5 ms becomes one second and 4000000.
void step(timespec& at, double ms) {
  at.tv_nsec += static_cast<long>(ms * 1e6);
  at.tv_sec += at.tv_nsec / 1000000000;
  at.tv_nsec %= 1000000000;
}
}  // namespace

BareWakes::BareWakes() : thread_([this] { sleep_and_wake(); }) {}

BareWakes::~BareWakes() {
  // The flag is read between sleeps, so the join can last about one interval.
  stopping_ = true;
  thread_.join();
}

double BareWakes::cpu_ns() const { return thread_cpu_ns(getpid(), thread_name); }
double BareWakes::runs() const { return thread_runs(getpid(), thread_name); }

void BareWakes::sleep_and_wake() {
  sched_param param{};
  param.sched_priority = real_time_priority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  pthread_setname_np(pthread_self(), thread_name);
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  while (!stopping_) {
    step(at, sound_wake_interval_ms);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  }
}
