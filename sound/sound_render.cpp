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

// Most edges keep the pitch and the ramp length: their step is known.
void ToneRenderer::Oscillator::tune(double step) {
  if (step == tuned_to) return;
  tuned_to = step;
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
  requested_hz_ = hz;
  if (dropping_run_) {
    // The rest of a run that is left out, up to its end.
    if (!goes_down) {
      dropping_run_ = false;
      last_edge_ideal_ = ideal;
    }
    return;
  }
  // The end of a run that was under way when the queue moved belongs
  // where the run was placed.
  if (!goes_down) {
    ideal += end_moved_by_;
    end_moved_by_ = 0;
  }
  if (was_down && goes_down) {
    // Consecutive key-down units: the tone goes on without a gap.
    if (hz != keying_hz_) changes_.push_back({std::max({ideal, last_edge_placed_, double(position_)}), hz, false});
    keying_hz_ = hz;
    return;
  }
  if (!was_down && !goes_down) return;
  if (goes_down && !fits_whole(ideal, std::max(0.0, ideal - last_edge_ideal_), last_edge_placed_)) {
    dropping_run_ = true;
    return;
  }
  // An end that comes late comes as soon as its ramp can start; the run
  // then lasts longer, and the next one is left out unless its pause fits.
  const double placed = goes_down ? ideal : std::max({ideal, double(position_) + full_ramp_ / 2, last_edge_placed_ + 1});
  changes_.push_back({placed, hz, true});
  keying_hz_ = hz;
  last_edge_ideal_ = ideal;
  last_edge_placed_ = placed;
}

// A run sounds only whole, with at least its own pause before it: its rising
// ramp still to come, and as far after the last edge placed as it was meant
// to be after the edge before it.
bool ToneRenderer::fits_whole(double start, double own_pause, double previous_placed) const {
  return start >= double(position_) + full_ramp_ / 2 && start - previous_placed >= own_pause - 1e-9;
}

// Moves the queue by frames; a run that no longer fits whole is left out,
// with its pitch changes and its end. The end of the run under way moves
// only when end_moves, so that otherwise that run sounds whole.
void ToneRenderer::keep_whole_runs(double frames, bool end_moves) {
  std::deque<Change> kept;
  double previous_ideal = last_centre_;
  double previous_placed = last_centre_;
  bool dropping = dropping_run_;
  bool end_stays = key_down_ && !end_moves;
  for (const Change& change : changes_) {
    const bool is_end = change.edge && change.hz == 0;
    double centre = change.centre + (end_stays && is_end ? 0.0 : frames);
    if (change.edge && change.hz != 0)
      dropping = !fits_whole(centre, std::max(0.0, change.centre - previous_ideal), previous_placed);
    if (is_end) end_stays = false;
    if (change.edge) previous_ideal = change.centre;
    if (dropping) {
      if (is_end) dropping = false;
      continue;
    }
    if (!change.edge) centre = std::max(centre, double(position_));
    kept.push_back({centre, change.hz, change.edge});
    if (change.edge) previous_placed = centre;
  }
  changes_ = std::move(kept);
  dropping_run_ = dropping;
  // The end of the run under way is still to come, on the moved mapping.
  if (end_stays && requested_hz_ != 0) end_moved_by_ -= frames;
  // Later events come on the moved mapping.
  last_edge_ideal_ += frames;
  last_edge_placed_ = previous_placed;
  next_due_ = -INFINITY;
}

void ToneRenderer::move_pending(double frames) { keep_whole_runs(frames, false); }

void ToneRenderer::shift_pending(double frames) {
  // Nothing sounds after a gap: where it began moves with the rest.
  for (Change& change : changes_) change.centre += frames;
  last_centre_ += frames;
  last_edge_ideal_ += frames;
  last_edge_placed_ += frames;
  keep_whole_runs(0, true);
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
  position_ = static_cast<std::int64_t>(at);
  in_ramp_ = false;
  // The run the gap cut short is left out from here on, and so is every run
  // whose rising ramp would have begun in the gap.
  const bool cut = key_down_;
  key_down_ = false;
  if (cut) {
    while (!changes_.empty() && !(changes_.front().edge && changes_.front().hz == 0)) changes_.pop_front();
    if (changes_.empty()) {
      dropping_run_ = requested_hz_ != 0;
    } else {
      changes_.pop_front();
    }
  }
  last_centre_ = at;
  keep_whole_runs(0, true);
  // The silence of the gap is pause enough for the run after it.
  if (changes_.empty()) last_edge_ideal_ = last_edge_placed_ = at;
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

namespace {
std::int16_t rounded(double sample) { return static_cast<std::int16_t>(sample + std::copysign(0.5, sample)); }
}  // namespace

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
  out = rounded(sample);
  ++position_;
}

// Until the next change is due, a ramp under way runs on and otherwise the
// key stays as it is: most samples need no look at the queue.
std::size_t ToneRenderer::run_without_change(std::size_t limit) const {
  if (!bells_.empty()) return 0;
  const auto now = static_cast<double>(position_);
  double until = INFINITY;
  if (!changes_.empty()) until = next_due_ - now;
  if (in_ramp_) until = std::min(until, ramp_begin_ + ramp_length_ - now);
  if (until <= 0) return 0;
  return until < static_cast<double>(limit) ? static_cast<std::size_t>(std::ceil(until)) : limit;
}

// The pointers are turned in locals, so that they stay in registers.
void ToneRenderer::render_ramp(std::int16_t* out, std::size_t count) {
  Oscillator curve = ramp_curve_;
  Oscillator tone = keying_;
  const bool rising = key_down_;
  for (std::size_t i = 0; i < count; ++i) {
    const double up = std::clamp(0.5 - 0.5 * curve.next(), 0.0, 1.0);
    const double keying = rising ? up : 1.0 - up;
    out[i] = keying > 0 ? rounded(keying * keying_amplitude * tone.next()) : std::int16_t{0};
  }
  ramp_curve_ = curve;
  keying_ = tone;
  position_ += static_cast<std::int64_t>(count);
}

// Each sample of one turning pointer waits for the one before; two pointers
// a step apart, each turning two steps at a time, give the same samples
// with half the wait. An odd sample left over takes a single step.
void ToneRenderer::render_steady(std::int16_t* out, std::size_t count) {
  if (!key_down_) {
    std::fill(out, out + count, std::int16_t{0});
    position_ += static_cast<std::int64_t>(count);
    return;
  }
  Oscillator even = keying_;
  Oscillator odd = keying_;
  odd.next();
  const double cos2 = keying_.step_cos * keying_.step_cos - keying_.step_sin * keying_.step_sin;
  const double sin2 = 2 * keying_.step_cos * keying_.step_sin;
  even.step_cos = odd.step_cos = cos2;
  even.step_sin = odd.step_sin = sin2;
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) {
    out[i] = rounded(keying_amplitude * even.next());
    out[i + 1] = rounded(keying_amplitude * odd.next());
  }
  keying_.sine = even.sine;
  keying_.cosine = even.cosine;
  if (i < count) out[i] = rounded(keying_amplitude * keying_.next());
  position_ += static_cast<std::int64_t>(count);
}

void ToneRenderer::render(std::int16_t* out, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t run = run_without_change(count - done);
    if (run == 0) {
      render_one(out[done++]);
    } else if (in_ramp_) {
      render_ramp(out + done, run);
      done += run;
    } else {
      render_steady(out + done, run);
      done += run;
    }
  }
  keying_.renormalise();
  bell_.renormalise();
}

bool ToneRenderer::quiet() const {
  const bool bells_done = bells_.empty() || bells_.back().end <= position_;
  return changes_.empty() && !in_ramp_ && !key_down_ && bells_done;
}
