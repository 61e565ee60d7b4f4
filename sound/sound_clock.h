// The sound card's own clock, and the mapping from the console's logical time
// to stream frames that follows it. A card commonly runs 50 to 200 ppm off the
// system clock; over a plane of minutes that would move the sound against the
// logical time by far more than the device holds. So the card's position is
// measured as it plays, and the mapping's rate is the card's rate.
#pragma once

#include <cstdint>

// A line fitted to the frames the card reports played against the steady
// clock, by least squares that forget over a minute: exact from the first
// readings on, and following a rate that wanders with temperature.
//
// A device tells two positions: what it has played (its delay) and what it
// has taken from the writer (the room left in its buffer). Both run at the
// card's rate, since what lies between them is bounded, but either may stray
// for seconds: a sound server's latency report, a plugin that passes the
// samples on in chunks. So each rate counts as far as its spread and the
// other one bear it out; where they part, the one that puts the card further
// off its nominal rate is taken for the one that strays.
class CardClock {
 public:
  // Until the first reading, the card plays the nominal rate from origin_ms.
  CardClock(double frames_per_ms, double origin_ms);

  // The card had played `played` frames at at_ms, and taken `taken`.
  void observe(double at_ms, double played, double taken);
  // The stream restarted after running dry: the next reading sets where the
  // line lies; its rate stays.
  void restart();

  // Frames played at at_ms, as the line says.
  double played_at(double at_ms) const;
  double frames_per_ms() const { return nominal_ + slope_; }
  // How far the readings scatter about the line, in frames (rms).
  double scatter() const { return scatter_; }

 private:
  // One position's readings: sums with y the frames beyond the nominal rate
  // (x, shared, in ms from the newest reading). Readings from before the
  // stream last started again only tell the rate: their sums are kept about
  // their own means.
  struct Line {
    double sum_y = 0, sum_yy = 0, sum_xy = 0;
    double earlier_yy = 0, earlier_xy = 0;
  };
  struct SlopeFit {
    double slope;
    double variance;  // as the scatter about the line tells
  };

  void start_segment();
  void add(Line& line, double y);
  void shift_to(double at_ms);
  double spread() const;
  SlopeFit fit_slope(const Line& line) const;
  void fit();

  const double nominal_;
  const double origin_ms_;
  bool restarted_ = false;
  double newest_ms_;
  double weight_ = 0, sum_x_ = 0, sum_xx_ = 0;
  double earlier_weight_ = 0, earlier_xx_ = 0;
  Line played_;
  Line taken_;
  // The played line as believed: y = offset_ + slope_ * x.
  double offset_ = 0;
  double slope_ = 0;
  double scatter_ = 0;
};

// The frame on which an event of a logical time sounds: the frame the card
// plays a fixed latency after that time. The mapping is a line that runs at
// the card's rate; where the card has moved a little away from it (its
// first readings, a restart), it slews back by at most slew_ppm, so that a unit
// never changes by more than a sample, and only while the gap exceeds a few
// milliseconds, or the scatter of the card's readings where that is more,
// so that the unit lengths do not follow the noise.
class FrameMapping {
 public:
  FrameMapping(const CardClock& card, double latency_ms, double now_ms);

  double frame_at(double at_ms) const { return frame_ + rate_ * (at_ms - at_ms_); }
  // Steers towards the card, as it is observed. A card further away than
  // stall_ms has stalled (or skipped): the mapping moves to it at once, and
  // on every reading after until the card is back within the band; the
  // frames it moved by are returned, so that what is queued can move with
  // it. Otherwise it returns 0.
  double follow(const CardClock& card, double now_ms);
  // The stream started again after a gap, with nothing sounding, and the
  // card's line is that many frames off the one it had: the mapping moves
  // with it at once, so that the start's own delay does not stay in every
  // tone after it.
  void move_by(double frames) { frame_ += frames; }
  // Sounds are under way: from now on the mapping slews instead of jumping.
  void keep_continuous() { continuous_ = true; }

  // How far the card is ahead of the mapping, in frames.
  double gap(const CardClock& card, double now_ms) const;
  // The gap the mapping leaves to the noise, in frames.
  double band(const CardClock& card) const;

  static constexpr double slew_ppm = 100;
  static constexpr double band_ms = 4;
  static constexpr double band_scatters = 3;
  // A device this far from the latency has not drifted (a card's skew
  // takes minutes to come that far): it has stopped for a while.
  static constexpr double stall_ms = 70;

 private:
  const double latency_ms_;
  double at_ms_;
  double frame_;
  double rate_;
  bool continuous_ = false;
  bool slewing_ = false;
  bool stalled_ = false;
};
