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
// A reading this far off the line means the device skipped (a sound server
// catching up): the line moves to it instead of bending towards it.
constexpr double skip_ms = 20;
}  // namespace

CardClock::CardClock(double frames_per_ms, double origin_ms)
    : nominal_(frames_per_ms), origin_ms_(origin_ms), newest_ms_(origin_ms) {}

void CardClock::observe(double at_ms, double played) {
  // A card that has not started yet says nothing about its rate.
  if (played <= 0) return;
  const double y = played - nominal_ * (at_ms - origin_ms_);
  if (weight_ > 0) {
    const double off_line = y - (offset_ + slope_ * (at_ms - newest_ms_));
    if (restarted_ || std::abs(off_line) > skip_ms * nominal_) {
      // The whole line moves, so its rate stays as measured.
      sum_yy_ += off_line * (2 * sum_y_ + off_line * weight_);
      sum_y_ += off_line * weight_;
      sum_xy_ += off_line * sum_x_;
    }
  }
  restarted_ = false;
  shift_to(at_ms);
  weight_ += 1;
  sum_y_ += y;
  sum_yy_ += y * y;
  fit();
}

void CardClock::restart() { restarted_ = true; }

// Measures x from the new reading and lets the older ones fade.
void CardClock::shift_to(double at_ms) {
  const double step = std::max(0.0, at_ms - newest_ms_);
  sum_xx_ += step * (step * weight_ - 2 * sum_x_);
  sum_x_ -= step * weight_;
  sum_xy_ -= step * sum_y_;
  const double fade = std::exp(-step / memory_ms);
  weight_ *= fade;
  sum_x_ *= fade;
  sum_xx_ *= fade;
  sum_y_ *= fade;
  sum_yy_ *= fade;
  sum_xy_ *= fade;
  newest_ms_ = std::max(newest_ms_, at_ms);
}

// The least-squares slope, taken in the measure that its spread allows
// against the usual offset of cards; the offset then fits that slope.
void CardClock::fit() {
  const double spread = weight_ * sum_xx_ - sum_x_ * sum_x_;
  // Readings at one moment only say where the line is, not its slope.
  if (weight_ > 2 && spread > weight_ * weight_) {
    const double fitted = (weight_ * sum_xy_ - sum_x_ * sum_y_) / spread;
    const double residue = sum_yy_ - (sum_y_ * sum_y_ + fitted * (weight_ * sum_xy_ - sum_x_ * sum_y_)) / weight_;
    const double variance = std::max(0.0, residue) / (weight_ - 2) * weight_ / spread;
    const double usual = usual_offset * nominal_;
    const double limit = largest_offset * nominal_;
    slope_ = std::clamp(fitted * usual * usual / (usual * usual + variance), -limit, limit);
  }
  offset_ = (sum_y_ - slope_ * sum_x_) / weight_;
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

double FrameMapping::follow(const CardClock& card, double now_ms) {
  const double here = frame_at(now_ms);
  const double behind = gap(card, now_ms);
  at_ms_ = now_ms;
  rate_ = card.frames_per_ms();
  // Nothing sounds yet, or the card stalled: slewing would leave the sound
  // behind the screen for minutes, so the mapping moves to the card.
  // A stall goes on as long as the card keeps moving away from the band.
  const double band = band_ms * rate_;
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
