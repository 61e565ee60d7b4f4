// A plan played on the sound device in real time, unit after unit, as the
// player sounds a plane: each tone event carries the exact time of its unit,
// so the sound places it on its sample.
#pragma once

#include <csignal>
#include <functional>
#include <iterator>

#include "play_plan.h"
#include "sound.h"

// While one lives, SIGINT, SIGTERM and SIGHUP are held back for the play to
// take (the sound's threads, started meanwhile, inherit that and leave them
// alone), also where the shell started keyer with them ignored, which would
// drop them; the old mask and actions come back at its end.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  const sigset_t& signals() const { return signals_; }

 private:
  static constexpr int held[] = {SIGINT, SIGTERM, SIGHUP};
  sigset_t signals_{};
  sigset_t previous_{};
  struct sigaction previous_actions_[std::size(held)] {};
};

// Told the unit being played and the milliseconds since the play began.
using PlayProgress = std::function<void(int unit, double elapsed_ms)>;

// Plays in the keyer's side tone to the end and gives 0, or stops at once when one of the held
// signals comes (the tone falls without a click) and gives that signal.
// The sound is drained either way.
int play_live(Sound& sound, const PlayPlan& plan, double unit_ms, const StopSignalsHeld& stops,
              const PlayProgress& progress);
