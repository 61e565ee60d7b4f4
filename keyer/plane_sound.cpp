#include "plane_sound.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sound_render.h"

namespace {
constexpr std::size_t block_frames = 4096;

void render_until(ToneRenderer& renderer, std::int64_t end, const SampleSink& sink) {
  std::array<std::int16_t, block_frames> block;
  while (renderer.position() < end) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end - renderer.position(), block_frames));
    renderer.render(block.data(), count);
    sink({block.data(), count});
  }
}
}  // namespace

std::int64_t play_frame(double ms, int rate) {
  return std::llround(lead_in_ms * rate / 1000.0) + std::llround(ms * rate / 1000.0);
}

// The fall of a tone left on is one ramp, 5 ms at most.
std::int64_t play_frames_at_most(const UnitPlane& plane, const PlaySound& sound) {
  return play_frame(play_extent(plane).units * sound.unit_ms, sound.rate) + sound.rate / 100;
}

// Every event is given before its edge is due, as the live sound gets them
// ahead of its device, so each edge is shaped in full where it belongs.
void render_play(const UnitPlane& plane, const PlaySound& sound, const SampleSink& sink) {
  ToneRenderer renderer(sound.rate);
  const PlayExtent extent = play_extent(plane);
  renderer.key(play_frame(0, sound.rate), 0);
  for (int unit = 0; unit < extent.units; ++unit)
    renderer.key(play_frame(unit * sound.unit_ms, sound.rate), plane[static_cast<std::size_t>(unit)] == 1 ? sound.tone_hz : 0);
  const std::int64_t end = play_frame(extent.units * sound.unit_ms, sound.rate);
  if (extent.runs_to_end) renderer.key(end, 0);
  render_until(renderer, end, sink);
  while (!renderer.quiet()) render_until(renderer, renderer.position() + 1, sink);
}
