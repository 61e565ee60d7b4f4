// A load on every core: processes that only spin, stopped when it goes.
#pragma once

#include <sys/types.h>

#include <vector>

class BusyLoops {
 public:
  explicit BusyLoops(int per_core);
  ~BusyLoops();
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::vector<pid_t> loops_;
};
