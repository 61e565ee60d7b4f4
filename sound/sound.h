// Real tone output. Tone events carry the console's logical time in
// milliseconds of std::chrono::steady_clock; the sound renders each edge at
// its exact sample, one fixed latency after its logical time.
#pragma once

#include <memory>

#include "steady_ms.h"

// The least the device holds while sounds play: how late a refill may come
// without a gap. Under 3 busy loops on every core a wake came up to 20 ms
// late, with real-time priority or without, and once more than 40 ms: at
// 40 ms (ten wakes a second instead of 14) the stand-in card ran dry under
// that load, and a tone was heard with a click through PipeWire's
// PulseAudio protocol, whose delay may say some 40 ms more than is in
// flight over a stream's first seconds.
inline constexpr double sound_margin_ms = 70;

class Sound {
 public:
  virtual ~Sound() = default;
  // hz 0 is tone off.
  virtual void tone(double at_ms, int hz) = 0;
  // A short beep at that time.
  virtual void bell(double at_ms) = 0;
  // Every tone and bell for a time before at_ms has been given (a stop aside,
  // which ends a tone as soon as it can): the sound may render up to there,
  // beyond the fill, and so wake less often.
  virtual void given_until(double /*at_ms*/) {}
  // Plays out what is queued, then closes the device.
  virtual void drain() = 0;
  // How often the device ran dry so far.
  virtual int underruns() const = 0;
  // Whether a device plays it now.
  virtual bool audible() const = 0;
};

enum class MissingDevice {
  refuse,
  // The sound keeps the timing silently and looks for the device every few
  // seconds, as for one lost during a run: a sound server started later is
  // heard from then on.
  look_for_it,
};

// The ALSA default device. When there is none: nullptr, or a sound that
// looks for it.
std::unique_ptr<Sound> open_sound(MissingDevice missing = MissingDevice::refuse);

