/*
 * Plays a plan unit by unit against the steady clock: the play sleeps until a unit starts,
 * switches the tone with that exact time and reports progress. The sleep itself takes the blocked
 * stop signals, so they must be held before the play starts and until it returns.
 */
#include "live_play.h"

#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <ctime>

#include "steady_ms.h"
#include "tone.h"

namespace {
// A held signal stays pending only when it is not ignored.
void take_nothing(int) {}
}  // namespace

StopSignalsHeld::StopSignalsHeld() {
  sigemptyset(&signals_);
  for (const int signal : held) sigaddset(&signals_, signal);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  struct sigaction action {};
  action.sa_handler = take_nothing;
  sigemptyset(&action.sa_mask);
  for (std::size_t at = 0; at < std::size(held); ++at) sigaction(held[at], &action, &previous_actions_[at]);
}

StopSignalsHeld::~StopSignalsHeld() {
  // The actions come back before the mask, so that a signal still pending meets its old action
  // once it is unblocked.
  for (std::size_t at = 0; at < std::size(held); ++at) sigaction(held[at], &previous_actions_[at], nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

namespace {
// Sleeps until the deadline; a held signal wakes it at once and is given.
int wait_until(double deadline_ms, const sigset_t& signals) {
  for (;;) {
    const double left_ms = deadline_ms - steady_ms();
    if (left_ms <= 0) return 0;
    const double seconds = std::floor(left_ms / 1000);
    // 1250.5 ms left give 1 s and 250500000 ns; the nanoseconds must stay below one second.
    const timespec timeout{static_cast<std::time_t>(seconds), static_cast<long>((left_ms - seconds * 1000) * 1e6)};
    const int signal = sigtimedwait(&signals, nullptr, &timeout);
    if (signal > 0) return signal;
  }
}

int stop(Sound& sound, int signal) {
  sound.tone(steady_ms(), 0);
  sound.drain();
  return signal;
}
}  // namespace

int play_live(Sound& sound, const PlayPlan& plan, double unit_ms, const StopSignalsHeld& stops,
              const PlayProgress& progress) {
  const double start_ms = steady_ms();
  sound.tone(start_ms, 0);
  for (int unit = 0; unit < plan.extent.units; ++unit) {
    // Counted from the start and not from the last wake, so that late wakes do not add up.
    const double at_ms = start_ms + unit * unit_ms;
    if (const int signal = wait_until(at_ms, stops.signals())) return stop(sound, signal);
    sound.tone(at_ms, plan.plane[static_cast<std::size_t>(unit)] == 1 ? tone_hz : 0);
    progress(unit, unit * unit_ms);
  }
  const double end_ms = start_ms + plan.extent.units * unit_ms;
  if (const int signal = wait_until(end_ms, stops.signals())) return stop(sound, signal);
  if (plan.extent.runs_to_end) sound.tone(end_ms, 0);
  sound.drain();
  return 0;
}
