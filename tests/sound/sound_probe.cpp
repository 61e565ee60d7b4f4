// Plays a short tone on the default device and says how the sound's thread
// was scheduled ("SCHED_FIFO 5", "SCHED_OTHER 0"): for the tests that run it
// with and without permission for real-time scheduling.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sound.h"

namespace {
std::string sound_thread_scheduling() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "keyer-sound") continue;
    const int tid = std::stoi(task.path().filename().string());
    sched_param param{};
    sched_getparam(tid, &param);
    const int policy = sched_getscheduler(tid);
    const char* policy_name = policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_RR ? "SCHED_RR" : "SCHED_OTHER";
    return std::string(policy_name) + " " + std::to_string(param.sched_priority);
  }
  return "no sound thread";
}

// The thread names itself when it starts, which on a loaded machine may take
// a while: it is looked for until it is there.
std::string sound_thread_scheduling_once_started() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string said = sound_thread_scheduling();
  while (said == "no sound thread" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    said = sound_thread_scheduling();
  }
  return said;
}
}  // namespace

int main() {
  std::unique_ptr<Sound> sound = open_sound();
  if (!sound) {
    std::puts("no sound");
    return 1;
  }
  // Both edges stamped at once: the tone lasts 200 ms however late this
  // process wakes.
  const double start = steady_ms();
  sound->tone(start, 2200);
  sound->tone(start + 200, 0);
  std::puts(sound_thread_scheduling_once_started().c_str());
  sound->drain();
  return 0;
}
