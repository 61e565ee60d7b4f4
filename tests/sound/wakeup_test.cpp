// The sound thread's wait: a change made under the lock while the waiter is
// on its way to sleep must still wake it, and a deadline must end the wait.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "steady_ms.h"
#include "wakeup.h"

namespace {
// Every wait here has this deadline, so that a lost wake-up fails the test
// instead of hanging it.
constexpr double patience_ms = 2000;

// Two threads hand a turn to and fro, each waiting for it under the lock
// and the other setting it under the lock, as the program and the sound
// thread do: thousands of hand-overs give a lost one every chance to show.
TEST(Wakeup, NoHandOverBetweenTwoThreadsIsLost) {
  constexpr int rounds = 5000;
  std::mutex mutex;
  Wakeup wakeup;
  int turn = 0;  // even: the main thread's, odd: the other's
  bool lost = false;
  std::thread other([&] {
    for (int round = 0; round < rounds && !lost; ++round) {
      std::unique_lock lock(mutex);
      if (!wakeup.wait_until(lock, steady_ms() + patience_ms, [&] { return turn % 2 == 1; })) lost = true;
      ++turn;
      wakeup.notify();
    }
  });
  for (int round = 0; round < rounds && !lost; ++round) {
    std::unique_lock lock(mutex);
    ++turn;
    wakeup.notify();
    if (!wakeup.wait_until(lock, steady_ms() + patience_ms, [&] { return turn % 2 == 0; })) lost = true;
  }
  {
    const std::lock_guard lock(mutex);
    lost = lost || turn != 2 * rounds;
    ++turn;
    wakeup.notify();
  }
  other.join();
  EXPECT_FALSE(lost);
}

TEST(Wakeup, ADeadlineEndsTheWaitWithoutTheCondition) {
  std::mutex mutex;
  Wakeup wakeup;
  std::unique_lock lock(mutex);
  const double until = steady_ms() + 30;
  EXPECT_FALSE(wakeup.wait_until(lock, until, [] { return false; }));
  EXPECT_GE(steady_ms(), until);
  EXPECT_TRUE(lock.owns_lock());
  // One already past ends it at once.
  EXPECT_FALSE(wakeup.wait_until(lock, 0, [] { return false; }));
}

// A wait with no deadline (the thread at rest) ends on the change alone.
TEST(Wakeup, AWaitWithoutDeadlineEndsWhenTheConditionIsMet) {
  std::mutex mutex;
  Wakeup wakeup;
  bool wanted = false;
  std::thread changer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard lock(mutex);
    wanted = true;
    wakeup.notify();
  });
  std::unique_lock lock(mutex);
  wakeup.wait(lock, [&] { return wanted; });
  EXPECT_TRUE(wanted);
  lock.unlock();
  changer.join();
}
}  // namespace
