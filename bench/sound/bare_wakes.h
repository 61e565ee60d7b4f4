// The floor under the sound thread's cost: a thread of this process that
// only sleeps to an absolute deadline and wakes, at the sound thread's
// shortest interval and its priority. Where the machine makes every wake
// dear, the sound thread's cost a wake against it shows what its work adds.
#pragma once

#include <atomic>
#include <thread>

#include "sound.h"

// The sound thread's interval while it plays and the program has not said
// what is to come: its fill (140 ms) less its margin.
inline constexpr double sound_wake_interval_ms = 140 - sound_margin_ms;

class BareWakes {
 public:
  BareWakes();
  ~BareWakes();
  BareWakes(const BareWakes&) = delete;
  BareWakes& operator=(const BareWakes&) = delete;

  // Its CPU so far and how often it has run, from the kernel's counts.
  double cpu_ns() const;
  double runs() const;

 private:
  void sleep_and_wake();

  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};
