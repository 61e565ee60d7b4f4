#include "sound_clock.h"

#include <algorithm>
#include <cmath>

namespace {
// Readings older than this count for a third as much: long enough to measure
// the rate to a small fraction of a ppm, short enough to follow its drift.
constexpr double memory_ms = 60000;
// What cards are commonly off by: a rate measured less precisely than this
// is taken only in part, so that a device that tells its position coarsely
// does not bend the unit lengths while its rate is still uncertain.
constexpr double usual_offset = 200e-6;
// A card is never this far off its nominal rate; readings that say so are
// not believed.
constexpr double largest_offset = 0.01;
// A reading this far off the line, and well beyond the scatter of the
// readings, means the device skipped (a sound server catching up): the line
// moves to it instead of bending towards it.
constexpr double skip_ms = 20;
constexpr double skip_scatters = 4;
// Positions are told in whole frames: a line's readings are taken to scatter
// by no less than the rounding, so that readings right on it (a device that
// stands still before it starts) still leave its rate an uncertainty.
constexpr double rounding_variance = 1.0 / 12;
}  // namespace

CardClock::CardClock(double frames_per_ms, double origin_ms)
    : nominal_(frames_per_ms), origin_ms_(origin_ms), newest_ms_(origin_ms) {}

void CardClock::observe(double at_ms, double played, double taken) {
  // A card that has not started yet says nothing about its rate.
  if (played <= 0) return;
  const double nominal_frames = nominal_ * (at_ms - origin_ms_);
  const double played_y = played - nominal_frames;
  const double taken_y = taken - nominal_frames;
  if (weight_ > 0) {
    const double off_line = played_y - (offset_ + slope_ * (at_ms - newest_ms_));
    if (restarted_ || std::abs(off_line) > std::max(skip_ms * nominal_, skip_scatters * scatter_)) start_segment();
  }
  restarted_ = false;
  shift_to(at_ms);
  weight_ += 1;
  add(played_, played_y);
  add(taken_, taken_y);
  fit();
}

void CardClock::restart() { restarted_ = true; }

// The line moves to the readings from here on, and the earlier ones keep
// telling the rate: one noisy first reading must not set a place that the
// next ones can only reach by bending the rate.
void CardClock::start_segment() {
  earlier_weight_ += weight_;
  earlier_xx_ += sum_xx_ - sum_x_ * sum_x_ / weight_;
  for (Line* line : {&played_, &taken_}) {
    line->earlier_xy += line->sum_xy - sum_x_ * line->sum_y / weight_;
    line->earlier_yy += line->sum_yy - line->sum_y * line->sum_y / weight_;
    line->sum_y = line->sum_yy = line->sum_xy = 0;
  }
  weight_ = sum_x_ = sum_xx_ = 0;
}

void CardClock::add(Line& line, double y) {
  line.sum_y += y;
  line.sum_yy += y * y;
}

// Measures x from the new reading and lets the older ones fade.
void CardClock::shift_to(double at_ms) {
  const double step = std::max(0.0, at_ms - newest_ms_);
  sum_xx_ += step * (step * weight_ - 2 * sum_x_);
  sum_x_ -= step * weight_;
  const double fade = std::exp(-step / memory_ms);
  weight_ *= fade;
  sum_x_ *= fade;
  sum_xx_ *= fade;
  earlier_weight_ *= fade;
  earlier_xx_ *= fade;
  for (Line* line : {&played_, &taken_}) {
    line->sum_xy -= step * line->sum_y;
    line->sum_y *= fade;
    line->sum_yy *= fade;
    line->sum_xy *= fade;
    line->earlier_yy *= fade;
    line->earlier_xy *= fade;
  }
  newest_ms_ = std::max(newest_ms_, at_ms);
}

// Each stretch of readings about its own mean, all of them together.
double CardClock::spread() const { return sum_xx_ - sum_x_ * sum_x_ / weight_ + earlier_xx_; }

CardClock::SlopeFit CardClock::fit_slope(const Line& line) const {
  const double xx = spread();
  const double covariance = line.sum_xy - sum_x_ * line.sum_y / weight_ + line.earlier_xy;
  const double slope = covariance / xx;
  const double residue = line.sum_yy - line.sum_y * line.sum_y / weight_ + line.earlier_yy - slope * covariance;
  const double freedom = weight_ + earlier_weight_ - 2;
  return {slope, std::max(rounding_variance * freedom, residue) / freedom / xx};
}

// The least-squares slopes of what was played and of what was taken, each
// as far as its spread and the other one bear it out, against the usual
// offset of cards. Where the two differ by more than their spreads, or may
// differ by that much unseen, one of them is biased: more likely the one
// that puts the card further off its nominal rate. The offsets then fit.
void CardClock::fit() {
  const double all = weight_ + earlier_weight_;
  // Readings at one moment only say where the line is, not its slope.
  if (all > 2 && spread() > all) {
    const SlopeFit played = fit_slope(played_);
    const SlopeFit taken = fit_slope(taken_);
    const double parted = played.slope - taken.slope;
    const double bias = std::max(parted * parted, played.variance + taken.variance);
    const double off_played = played.slope * played.slope;
    const double off_taken = taken.slope * taken.slope;
    const double played_share = off_played + off_taken > 0 ? off_played / (off_played + off_taken) : 0.5;
    const double played_precision = 1 / (played.variance + bias * played_share);
    const double taken_precision = 1 / (taken.variance + bias * (1 - played_share));
    const double usual = usual_offset * nominal_;
    const double limit = largest_offset * nominal_;
    const double slope = (played.slope * played_precision + taken.slope * taken_precision) /
                         (1 / (usual * usual) + played_precision + taken_precision);
    slope_ = std::clamp(slope, -limit, limit);
  }
  offset_ = (played_.sum_y - slope_ * sum_x_) / weight_;
  // About that line, over the readings since the stream last started again.
  const double yy = played_.sum_yy - played_.sum_y * played_.sum_y / weight_;
  const double xy = played_.sum_xy - sum_x_ * played_.sum_y / weight_;
  const double xx = sum_xx_ - sum_x_ * sum_x_ / weight_;
  scatter_ = std::sqrt(std::max(0.0, yy - 2 * slope_ * xy + slope_ * slope_ * xx) / weight_);
}

double CardClock::played_at(double at_ms) const {
  return nominal_ * (at_ms - origin_ms_) + offset_ + slope_ * (at_ms - newest_ms_);
}

FrameMapping::FrameMapping(const CardClock& card, double latency_ms, double now_ms)
    : latency_ms_(latency_ms),
      at_ms_(now_ms),
      frame_(card.played_at(now_ms + latency_ms)),
      rate_(card.frames_per_ms()) {}

double FrameMapping::gap(const CardClock& card, double now_ms) const {
  return card.played_at(now_ms + latency_ms_) - frame_at(now_ms);
}

// Wide enough for the scatter, narrow enough that a stall stands out.
double FrameMapping::band(const CardClock& card) const {
  return std::clamp(band_scatters * card.scatter(), band_ms * rate_, stall_ms * rate_ / 2);
}

double FrameMapping::follow(const CardClock& card, double now_ms) {
  const double here = frame_at(now_ms);
  const double behind = gap(card, now_ms);
  at_ms_ = now_ms;
  rate_ = card.frames_per_ms();
  // Nothing sounds yet, or the card stalled: slewing would leave the sound
  // behind the screen for minutes, so the mapping moves to the card.
  // A stall goes on as long as the card keeps moving away from the band.
  const double band = this->band(card);
  stalled_ = std::abs(behind) > (stalled_ ? band : stall_ms * rate_);
  if (!continuous_ || stalled_) {
    frame_ = here + behind;
    slewing_ = false;
    return continuous_ ? behind : 0;
  }
  frame_ = here;
  if (std::abs(behind) > band) slewing_ = true;
  if (std::abs(behind) < band / 4) slewing_ = false;
  if (slewing_) rate_ += std::copysign(slew_ppm * 1e-6 * rate_, behind);
  return 0;
}
