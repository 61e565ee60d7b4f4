#include "plane_sound.h"

#include <algorithm>
#include <cmath>

#include "sound_render.h"

namespace {
constexpr std::size_t block_frames = 4096;

void render_until(ToneRenderer& renderer, std::int64_t end, std::vector<std::int16_t>& samples) {
  while (renderer.position() < end) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end - renderer.position(), block_frames));
    samples.resize(samples.size() + count);
    renderer.render(samples.data() + samples.size() - count, count);
  }
}
}  // namespace

std::int64_t play_frame(double ms, int rate) {
  return std::llround(lead_in_ms * rate / 1000.0) + std::llround(ms * rate / 1000.0);
}

// Every event is given before its edge is due, as the live sound gets them
// ahead of its device, so each edge is shaped in full where it belongs.
std::vector<std::int16_t> render_play(const UnitPlane& plane, const PlaySound& sound) {
  ToneRenderer renderer(sound.rate);
  const PlayExtent extent = play_extent(plane);
  renderer.key(play_frame(0, sound.rate), 0);
  for (int unit = 0; unit < extent.units; ++unit)
    renderer.key(play_frame(unit * sound.unit_ms, sound.rate), plane[static_cast<std::size_t>(unit)] == 1 ? sound.tone_hz : 0);
  const std::int64_t end = play_frame(extent.units * sound.unit_ms, sound.rate);
  if (extent.runs_to_end) renderer.key(end, 0);
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<std::size_t>(end) + block_frames);
  render_until(renderer, end, samples);
  while (!renderer.quiet()) render_until(renderer, renderer.position() + 1, samples);
  return samples;
}
