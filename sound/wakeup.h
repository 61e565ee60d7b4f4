// A condition that one thread waits for under a lock and another changes
// under it, woken through a futex word that every notify bumps. On this path
// a wake is most of what the sound thread costs: a condition variable over
// the priority-inheriting lock adds its own lock, a second futex and a
// reading of the clock to each, the word only the one sleep.
#pragma once

#include <atomic>
#include <cstdint>

class Wakeup {
 public:
  // Waits, the lock held on entry and on return, until done() holds or the
  // steady clock has reached until_ms; says whether done() holds.
  template <class Lock, class Done>
  bool wait_until(Lock& lock, double until_ms, Done done) {
    return wait_for(lock, done, &until_ms);
  }
  template <class Lock, class Done>
  void wait(Lock& lock, Done done) {
    wait_for(lock, done, nullptr);
  }

  // After the condition was changed: the waiter looks at it again.
  void notify();

 private:
  // The word is read under the lock, so that a change made after the
  // waiter let go of it has bumped the word by the time the futex looks.
  template <class Lock, class Done>
  bool wait_for(Lock& lock, Done& done, const double* until_ms) {
    while (!done()) {
      const std::uint32_t seen = word_.load(std::memory_order_acquire);
      lock.unlock();
      const bool timely = sleep_while_unchanged(seen, until_ms);
      lock.lock();
      if (!timely) return done();
    }
    return true;
  }

  // False once until_ms has passed; without it, the wait has no end but a
  // notify.
  bool sleep_while_unchanged(std::uint32_t seen, const double* until_ms);

  std::atomic<std::uint32_t> word_ = 0;
};
