#include "sound_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Edges of about 5 ms keep the keying free of clicks at every speed.
constexpr double edge_ms = 5.0;
constexpr int bell_hz = 800;
constexpr double bell_ms = 100.0;
// Together they stay clear of the top of the sample range.
constexpr double keying_amplitude = 0.6 * 32767;
constexpr double bell_amplitude = 0.3 * 32767;

double rising_cosine(double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0)); }
}  // namespace

ToneRenderer::ToneRenderer(int rate) : rate_(rate), full_ramp_(edge_ms * rate / 1000.0) {
  bell_.tune(step_for(bell_hz));
}

void ToneRenderer::Oscillator::tune(double step) {
  step_cos = std::cos(step);
  step_sin = std::sin(step);
}

double ToneRenderer::Oscillator::next() {
  const double now = sine;
  sine = now * step_cos + cosine * step_sin;
  cosine = cosine * step_cos - now * step_sin;
  return now;
}

void ToneRenderer::Oscillator::start_at(double phase) {
  sine = std::sin(phase);
  cosine = std::cos(phase);
}

// Rounding would let the pointer grow or shrink over minutes of tone.
void ToneRenderer::Oscillator::renormalise() {
  const double length = std::sqrt(sine * sine + cosine * cosine);
  sine /= length;
  cosine /= length;
}

double ToneRenderer::step_for(int hz) const { return 2 * std::numbers::pi * hz / rate_; }

void ToneRenderer::key(std::int64_t frame, int hz) { key_at(static_cast<double>(frame), hz); }

void ToneRenderer::key_at(double frame, int hz) {
  queue_keying(frame, std::max(hz, 0));
  // A new edge may shorten the ramp of the one before it.
  next_due_ = -INFINITY;
}

void ToneRenderer::queue_keying(double ideal, int hz) {
  const bool was_down = requested_hz_ != 0;
  const bool goes_down = hz != 0;
  if (was_down && goes_down) {
    // Consecutive key-down units: the tone goes on without a gap.
    if (hz != requested_hz_) changes_.push_back({std::max({ideal, last_edge_placed_, double(position_)}), hz, false});
    requested_hz_ = hz;
    return;
  }
  if (!was_down && !goes_down) return;
  // A late edge comes as soon as its ramp can start. A late key-down run
  // keeps its length; the pause after it shrinks to catch up again.
  // A time before the last edge's (never from the console) is taken as its.
  const double since_last_edge = std::max(0.0, ideal - last_edge_ideal_);
  const double kept = goes_down ? std::min(since_last_edge, full_ramp_) : since_last_edge;
  const double placed = std::max({ideal, double(position_) + full_ramp_ / 2, last_edge_placed_ + kept});
  changes_.push_back({placed, hz, true});
  requested_hz_ = hz;
  last_edge_ideal_ = ideal;
  last_edge_placed_ = placed;
}

void ToneRenderer::bell(std::int64_t frame) {
  const std::int64_t begin = std::max(frame, position_);
  // bell_ms from half level to half level.
  const auto end = begin + static_cast<std::int64_t>((bell_ms + edge_ms) * rate_ / 1000.0);
  // Bells in quick succession make one longer tone.
  if (!bells_.empty() && bells_.back().end >= begin) {
    bells_.back().end = std::max(bells_.back().end, end);
  } else {
    bells_.push_back({begin, end});
  }
}

double ToneRenderer::edge_centre_from(std::size_t index) const {
  for (std::size_t i = index; i < changes_.size(); ++i)
    if (changes_[i].edge) return changes_[i].centre;
  return INFINITY;
}

// Starts what has come due, and notes when the next thing can.
void ToneRenderer::start_due_change() {
  const auto now = static_cast<double>(position_);
  while (!changes_.empty()) {
    const Change& change = changes_.front();
    if (!change.edge) {
      next_due_ = change.centre;
      if (now < change.centre) return;
      keying_.tune(step_for(change.hz));
      changes_.pop_front();
      continue;
    }
    if (in_ramp_) {
      next_due_ = ramp_begin_ + ramp_length_;
      return;
    }
    // A ramp fits into the runs on both sides, so a short run still
    // reaches full level and a short pause full silence.
    const double length =
        std::max(1.0, std::min({full_ramp_, change.centre - last_centre_, edge_centre_from(1) - change.centre}));
    const double begin = change.centre - length / 2;
    next_due_ = begin;
    if (now < begin) return;
    start_ramp(begin, length);
    key_down_ = change.hz != 0;
    if (key_down_) keying_.tune(step_for(change.hz));
    last_centre_ = change.centre;
    changes_.pop_front();
  }
  next_due_ = INFINITY;
}

void ToneRenderer::resume_at(std::int64_t frame) {
  const auto at = static_cast<double>(std::max(frame, position_));
  // Edges whose ramps would have begun in the gap are over.
  while (!changes_.empty() && changes_.front().centre < at + full_ramp_ / 2) {
    const Change& change = changes_.front();
    if (change.hz != 0) keying_.tune(step_for(change.hz));
    if (change.edge) key_down_ = change.hz != 0;
    changes_.pop_front();
  }
  position_ = static_cast<std::int64_t>(at);
  next_due_ = -INFINITY;
  in_ramp_ = false;
  if (key_down_) {
    // Half the way to the next edge at most, so that its ramp fits after.
    start_ramp(at, std::max(1.0, std::min(full_ramp_, (edge_centre_from(0) - at) / 2)));
    last_centre_ = at + ramp_length_ / 2;
  }
  while (!bells_.empty() && bells_.front().end <= position_) bells_.pop_front();
  if (!bells_.empty()) bells_.front().begin = std::max(bells_.front().begin, position_);
}

// The ramp's cosine turns like the oscillators, from where the ramp is at
// the sample it starts on.
void ToneRenderer::start_ramp(double begin, double length) {
  in_ramp_ = true;
  ramp_begin_ = begin;
  ramp_length_ = length;
  const double x = (static_cast<double>(position_) - begin) / length;
  // Its "sine" a quarter turn on is the cosine of the ramp.
  ramp_curve_.start_at(std::numbers::pi * (x + 0.5));
  ramp_curve_.tune(std::numbers::pi / length);
}

double ToneRenderer::keying_level() {
  if (!in_ramp_) return key_down_ ? 1.0 : 0.0;
  const double rising = std::clamp(0.5 - 0.5 * ramp_curve_.next(), 0.0, 1.0);
  return key_down_ ? rising : 1.0 - rising;
}

double ToneRenderer::bell_level() {
  while (!bells_.empty() && bells_.front().end <= position_) bells_.pop_front();
  if (bells_.empty() || position_ < bells_.front().begin) return 0.0;
  const double ramp = edge_ms * rate_ / 1000.0;
  const auto in = static_cast<double>(position_ - bells_.front().begin);
  const auto out = static_cast<double>(bells_.front().end - position_);
  return std::min(rising_cosine(in / ramp), rising_cosine(out / ramp));
}

void ToneRenderer::render_one(std::int16_t& out) {
  if (in_ramp_ && static_cast<double>(position_) >= ramp_begin_ + ramp_length_) in_ramp_ = false;
  if (!changes_.empty() && static_cast<double>(position_) >= next_due_) start_due_change();
  double sample = 0;
  const double keying = keying_level();
  if (keying > 0) sample += keying * keying_amplitude * keying_.next();
  if (!bells_.empty()) {
    const double bell = bell_level();
    if (bell > 0) sample += bell * bell_amplitude * bell_.next();
  }
  out = static_cast<std::int16_t>(sample < 0 ? sample - 0.5 : sample + 0.5);
  ++position_;
}

// Between changes the key stays as it is: most samples are a plain sine or
// plain silence.
std::size_t ToneRenderer::steady_run(std::size_t limit) const {
  if (in_ramp_ || !bells_.empty()) return 0;
  if (changes_.empty()) return limit;
  const double until = next_due_ - static_cast<double>(position_);
  if (until <= 0) return 0;
  return std::min(limit, static_cast<std::size_t>(std::ceil(until)));
}

void ToneRenderer::render_steady(std::int16_t* out, std::size_t count) {
  if (key_down_) {
    for (std::size_t i = 0; i < count; ++i) {
      const double sample = keying_amplitude * keying_.next();
      out[i] = static_cast<std::int16_t>(sample < 0 ? sample - 0.5 : sample + 0.5);
    }
  } else {
    std::fill(out, out + count, std::int16_t{0});
  }
  position_ += static_cast<std::int64_t>(count);
}

void ToneRenderer::render(std::int16_t* out, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t steady = steady_run(count - done);
    if (steady > 0) {
      render_steady(out + done, steady);
      done += steady;
    } else {
      render_one(out[done++]);
    }
  }
  keying_.renormalise();
  bell_.renormalise();
}

bool ToneRenderer::quiet() const {
  const bool bells_done = bells_.empty() || bells_.back().end <= position_;
  return changes_.empty() && !in_ramp_ && !key_down_ && bells_done;
}
