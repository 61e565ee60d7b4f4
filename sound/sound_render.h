// Turns keying changes placed on sample numbers into samples: a
// phase-continuous sine whose edges are raised-cosine ramps centred on their
// sample, so the tone is at half level exactly where the key changed; the
// bell is mixed in as a short tone of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <deque>

class ToneRenderer {
 public:
  explicit ToneRenderer(int rate);

  // hz 0 is key up. A key-down run sounds whole with at least its own pause
  // before it, or not at all: one whose start has already been rendered is
  // left out, with its end. An end that comes late comes as soon as it can.
  void key(std::int64_t frame, int hz);
  // The same between two samples: the tone is at half level at that point.
  void key_at(double frame, int hz);
  void bell(std::int64_t frame);
  // The device ran dry, and rendering goes on at frame: what lay between is
  // lost. The run the gap cut short is left out, and so is every run that
  // would have begun in it; a bell that sounds there rises again with an
  // edge.
  void resume_at(std::int64_t frame);
  // The stream started again after a gap, that many frames off where the
  // mapping placed it: what is queued moves with it, and the gap stays pause
  // enough for the run after it (only a run that would now begin in what
  // has been rendered is left out).
  void shift_pending(double frames);
  // The device dropped what was rendered from frame on, and it was silence:
  // rendering goes back there.
  void rewind_to(std::int64_t frame) { position_ = std::min(position_, frame); }
  // The device stalled and the mapping moved by frames (back, when
  // negative): what is queued moves with it. The run under way keeps its
  // end; a run that then no longer fits whole is left out.
  void move_pending(double frames);

  // Renders the next count samples.
  void render(std::int16_t* out, std::size_t count);

  // How far before its centre an edge's ramp begins, in samples.
  double edge_lead() const { return full_ramp_ / 2; }
  // The next sample to be rendered.
  std::int64_t position() const { return position_; }
  // Nothing is sounding or pending: key up, all ramps and bells done.
  bool quiet() const;
  // Whether the key is down after everything given so far.
  bool key_down_requested() const { return requested_hz_ != 0; }

 private:
  struct Change {
    double centre;  // sample of half level for an edge, or of a new pitch
    int hz;         // 0 for key up
    bool edge;      // false: a new pitch while the key stays down
  };
  struct BellSpan {
    std::int64_t begin;
    std::int64_t end;
  };

  void queue_keying(double ideal, int hz);
  bool fits_whole(double start, double own_pause, double previous_placed) const;
  void keep_whole_runs(double frames, bool end_moves);
  void start_due_change();
  double edge_centre_from(std::size_t index) const;
  void start_ramp(double begin, double length);
  double keying_level();
  double bell_level();
  double step_for(int hz) const;
  void render_one(std::int16_t& out);
  std::size_t run_without_change(std::size_t limit) const;
  void render_ramp(std::int16_t* out, std::size_t count);
  void render_steady(std::int16_t* out, std::size_t count);

  const int rate_;
  const double full_ramp_;  // samples
  std::int64_t position_ = 0;

  // What was asked for last, and where its edge ended up.
  int requested_hz_ = 0;
  int keying_hz_ = 0;          // the pitch of what was queued last
  bool dropping_run_ = false;  // the run asked for is left out
  double end_moved_by_ = 0;    // to the end still to come of the run under way
  double last_edge_ideal_ = 0;
  double last_edge_placed_ = -1e18;
  std::deque<Change> changes_;
  double next_due_ = -INFINITY;  // the first sample at which a change may start

  // The ramp under way: it runs over [ramp_begin_, ramp_begin_ + ramp_length_).
  bool key_down_ = false;
  bool in_ramp_ = false;
  double ramp_begin_ = 0;
  double ramp_length_ = 1;
  double last_centre_ = -1e18;
  // A sine as a turning pointer: one rotation per sample instead of a sine.
  struct Oscillator {
    double sine = 0;
    double cosine = 1;
    double step_cos = 1;
    double step_sin = 0;
    double tuned_to = 0;
    void tune(double step);
    void start_at(double phase);
    double next();
    void renormalise();
  };
  Oscillator keying_;
  Oscillator ramp_curve_;

  std::deque<BellSpan> bells_;
  Oscillator bell_;
};
