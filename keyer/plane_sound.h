// A play of one plane rendered offline: the same events as the live player
// sends (a tone switch at the start of every unit, the same end), each on
// sample round(t x rate) after a short lead-in, through the same tone
// renderer, so the edges have the live shape and sit where the image says.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "bit_plane.h"
#include "tone.h"

struct PlaySound {
  double unit_ms = default_unit_ms;
  int tone_hz = ::tone_hz;
  int rate = 48000;
};

// Silence before unit 0, so that a plane key down from its first unit still
// has room for the whole rise of its edge, as it has live.
inline constexpr double lead_in_ms = 5;

// The sample of a time in the play.
std::int64_t play_frame(double ms, int rate);

// How many samples render_play gives at most.
std::int64_t play_frames_at_most(const UnitPlane& plane, const PlaySound& sound);

// Mono 16-bit samples in blocks, each given to the sink as it is rendered:
// the lead-in, the play to its end, and the fall of a tone still sounding
// then.
using SampleSink = std::function<void(std::span<const std::int16_t>)>;
void render_play(const UnitPlane& plane, const PlaySound& sound, const SampleSink& sink);
