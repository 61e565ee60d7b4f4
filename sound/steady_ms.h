// The clock of tone events and of the console's logical time: milliseconds of
// std::chrono::steady_clock. Input stamps its keys with it, the sound places
// its edges by it.
#pragma once

#include <chrono>

inline double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
