#include "wakeup.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace {
// steady_ms() counts on CLOCK_MONOTONIC, the clock of FUTEX_WAIT_BITSET.
timespec monotonic_point(double ms) {
  const double seconds = std::floor(ms / 1000);
  return {static_cast<time_t>(seconds), static_cast<long>((ms - seconds * 1000) * 1e6)};
}

std::uint32_t* futex_word(std::atomic<std::uint32_t>& word) { return reinterpret_cast<std::uint32_t*>(&word); }
}  // namespace

void Wakeup::notify() {
  word_.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, futex_word(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool Wakeup::sleep_while_unchanged(std::uint32_t seen, const double* until_ms) {
  timespec until{};
  if (until_ms) until = monotonic_point(std::max(0.0, *until_ms));
  // An absolute deadline: a wait that a signal cut short goes on to the same
  // end without reading the clock.
  const long result = syscall(SYS_futex, futex_word(word_), FUTEX_WAIT_BITSET_PRIVATE, seen,
                              until_ms ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  return result == 0 || errno != ETIMEDOUT;
}
