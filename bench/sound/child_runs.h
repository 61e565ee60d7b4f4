// Measurements in child processes of their own: several run side by side,
// each with its own ALSA configuration, and the CPU time each reports is its
// own, with nothing of the others' or of the benchmark's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

// What a child reports when it is done.
struct ChildReport {
  bool done = false;
  int underruns = 0;
  double seconds = 0;  // of playing
  // CPU seconds while it played: the whole process, the sound's threads,
  // the program's thread, and of that the presenting of the screen.
  double process_cpu = 0;
  double sound_cpu = 0;
  double main_cpu = 0;
  double present_cpu = 0;
};

class ChildRun {
 public:
  // Starts body in a child process; with_terminal, its standard streams are
  // an 80x25 pseudo-terminal, which is read while it runs.
  ChildRun(const std::function<ChildReport()>& body, bool with_terminal);

  pid_t pid = -1;
  int report_fd = -1;
  int terminal_fd = -1;
};

// Waits until every child has reported and ended.
std::vector<ChildReport> finish(std::vector<ChildRun>& runs);

// CPU seconds of the calling process, of its threads but the first, and of
// the calling thread. The stand-in card's recorder, which stands for a
// card's DMA, is left out.
double process_cpu_seconds();
double other_threads_cpu_seconds();
double thread_cpu_seconds();
