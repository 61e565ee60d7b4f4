// The card's clock and the mapping that follows it, against simulated cards:
// whole planes of 532 s in a moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sound_clock.h"

namespace {
constexpr double per_ms = 48.0;
constexpr double latency_ms = 150;
constexpr double reading_every_ms = 20;

struct SimulatedCard {
  const char* name;
  double ppm;
  double position_step_ms;  // 0: the position to the frame
  double started_ms;        // when the first frame plays
  double plays_from_ms;     // when the plane starts
};

std::ostream& operator<<(std::ostream& out, const SimulatedCard& card) { return out << card.name; }

// The sound thread's part: it reads the card's position now and then, a
// little irregularly, and the mapping follows.
class Simulation {
 public:
  explicit Simulation(const SimulatedCard& card) : card_(card), clock_(per_ms, 0), mapping_(clock_, latency_ms, 0) {}

  double rate() const { return per_ms * (1 + card_.ppm * 1e-6); }

  double played(double at_ms) const {
    double frames = std::max(0.0, (at_ms - card_.started_ms) * rate()) + skipped_;
    if (card_.position_step_ms > 0) {
      const double step = card_.position_step_ms * per_ms;
      frames = std::floor(frames / step) * step;
    }
    return std::floor(frames);
  }

  // The card jumps ahead in its stream, as a sound server that skipped; a
  // card that stops taking samples for a while falls behind instead.
  void skip(double frames) { skipped_ += frames; }

  // The card's position as a sound server's plugin tells it (PipeWire's
  // PulseAudio protocol, as measured): over a stream's first 10 s its delay
  // strays from the truth by up to 35 ms, and what it has taken comes in
  // chunks of 25 ms.
  void report_like_a_sound_server() { server_ = true; }

  double reported_played(double at_ms) const {
    if (!server_) return played(at_ms);
    return played(at_ms) - 1700 * std::clamp(std::min(at_ms / 4000, (10000 - at_ms) / 6000), 0.0, 1.0);
  }

  double reported_taken(double at_ms) const {
    if (!server_) return played(at_ms);
    return played(at_ms) + (std::fmod(at_ms, 500) < 250 ? 1200 : 0);
  }

  void run_until(double at_ms) {
    while (next_reading_ms_ <= at_ms) {
      clock_.observe(next_reading_ms_, reported_played(next_reading_ms_), reported_taken(next_reading_ms_));
      mapping_.follow(clock_, next_reading_ms_);
      largest_gap_ = std::max(largest_gap_, std::abs(mapping_.gap(clock_, next_reading_ms_)));
      noise_ = noise_ * 1103515245u + 12345u;
      next_reading_ms_ += reading_every_ms + static_cast<double>((noise_ >> 16) % 4000) / 1000.0 - 2;
    }
  }

  // The frame of an event keyed at its logical time, before it is rounded
  // to a sample.
  double key(double at_ms) {
    run_until(at_ms);
    mapping_.keep_continuous();
    return mapping_.frame_at(at_ms);
  }

  void forget_largest_gap() { largest_gap_ = 0; }
  double largest_gap_ms() const { return largest_gap_ / per_ms; }

 private:
  SimulatedCard card_;
  CardClock clock_;
  FrameMapping mapping_;
  double skipped_ = 0;
  bool server_ = false;
  double next_reading_ms_ = 0;
  unsigned noise_ = 7;
  double largest_gap_ = 0;
};

struct Plane {
  std::vector<double> edges;  // the frame of every unit's start, and of the end
};

// The player's rhythm: one event per unit, on absolute deadlines.
Plane key_plane(Simulation& simulation, double start_ms, double unit_ms, int units) {
  Plane plane;
  for (int unit = 0; unit <= units; ++unit) plane.edges.push_back(simulation.key(start_ms + unit * unit_ms));
  return plane;
}

struct Deviation {
  double largest_edge = 0;  // the sample it sounds on, from the card's own timeline
  double largest_unit = 0;  // a unit's length against the ideal, before rounding
};

// Against the card's own timeline, from the first edge.
Deviation deviation(const Plane& plane, double samples_per_unit) {
  Deviation found;
  const double first = std::round(plane.edges.front());
  for (std::size_t unit = 0; unit < plane.edges.size(); ++unit) {
    const double ideal = first + static_cast<double>(unit) * samples_per_unit;
    found.largest_edge = std::max(found.largest_edge, std::abs(std::round(plane.edges[unit]) - ideal));
    if (unit == 0) continue;
    const double length = plane.edges[unit] - plane.edges[unit - 1];
    found.largest_unit = std::max(found.largest_unit, std::abs(length - samples_per_unit));
  }
  return found;
}

class FollowingACard : public ::testing::TestWithParam<SimulatedCard> {};

// DATPLAY's longest plane, 4096 units at 130 ms. A card that tells its
// position to the frame is followed from its first readings on (the speed
// setting keys its first tone after 390 ms); one that tells it in steps
// needs some seconds of them, which the speed setting gives.
TEST_P(FollowingACard, TheLongestPlaneKeepsEveryUnitWithinASampleAndTheLatencyConstant) {
  const SimulatedCard& card = GetParam();
  Simulation simulation(card);
  simulation.run_until(card.plays_from_ms);
  const Plane plane = key_plane(simulation, card.plays_from_ms, 130, 4096);
  const Deviation found = deviation(plane, 130 * simulation.rate());
  EXPECT_LE(found.largest_unit, 1.0) << "samples";
  if (card.position_step_ms == 0) {
    EXPECT_LE(found.largest_edge, 1.0) << "samples";
  }
  EXPECT_LE(simulation.largest_gap_ms(), FrameMapping::band_ms + card.position_step_ms);
}

INSTANTIATE_TEST_SUITE_P(Cards, FollowingACard,
                         ::testing::Values(SimulatedCard{"Exact", 0, 0, 0.3, 390},
                                           SimulatedCard{"Plus500ppm", 500, 0, 0.3, 390},
                                           SimulatedCard{"Minus500ppm", -500, 0, 0.3, 390},
                                           SimulatedCard{"Plus200ppmStartingLate", 200, 0, 35, 390},
                                           SimulatedCard{"Minus500ppmIn10msSteps", -500, 10, 0.3, 30000},
                                           SimulatedCard{"Plus500ppmIn20msSteps", 500, 20, 0.3, 30000}),
                         [](const auto& param) { return std::string(param.param.name); });

// A card that skipped 25 ms of its stream while a plane played: the mapping
// slews back at 100 ppm, 6 ms a minute, so that no unit changes by as much
// as a sample, until the latency is back within its band.
TEST(FollowingACard, AfterTheCardSkippedTheMappingSlewsBackWithoutChangingAUnitByASample) {
  Simulation simulation(SimulatedCard{"Plus300ppm", 300, 0, 0.3, 1000});
  key_plane(simulation, 1000, 130, 100);
  simulation.skip(25 * per_ms);
  const double skipped_ms = 1000 + 100 * 130;
  const Plane after = key_plane(simulation, skipped_ms, 130, 2000);
  EXPECT_LE(deviation(after, 130 * simulation.rate()).largest_unit, 1.0) << "samples";
  simulation.forget_largest_gap();
  simulation.run_until(skipped_ms + 4 * 60000);
  EXPECT_LE(simulation.largest_gap_ms(), FrameMapping::band_ms);
}

// A device that stops for 2 s (a sound server's idle sink waking up): the
// mapping is back at the latency with the next reading, not minutes later.
TEST(FollowingACard, AfterTheCardStalledForSecondsTheMappingIsBackAtOnce) {
  Simulation simulation(SimulatedCard{"Plus300ppm", 300, 0, 0.3, 1000});
  key_plane(simulation, 1000, 20, 200);
  const double stalled_ms = 1000 + 200 * 20;
  simulation.skip(-2000 * per_ms);
  simulation.run_until(stalled_ms + 2 * reading_every_ms + 4);
  simulation.forget_largest_gap();
  const Plane after = key_plane(simulation, stalled_ms + 100, 20, 2000);
  EXPECT_LE(simulation.largest_gap_ms(), FrameMapping::band_ms);
  EXPECT_LE(deviation(after, 20 * simulation.rate()).largest_unit, 1.0) << "samples";
}

// A report that strays by tens of milliseconds over seconds looks like a
// rate far off; the position the device takes, which cannot stray from what
// it plays for long, tells that it is not: the units keep their length, and
// the plane stays within a millisecond of the card's timeline.
TEST(FollowingACard, ASoundServersStrayingReportBendsNoUnit) {
  Simulation simulation(SimulatedCard{"Exact", 0, 0, 0.3, 1000});
  simulation.report_like_a_sound_server();
  simulation.run_until(1000);
  const Plane plane = key_plane(simulation, 1000, 20, 1500);
  const Deviation found = deviation(plane, 20 * simulation.rate());
  EXPECT_LE(found.largest_unit, 1.0) << "samples";
  EXPECT_LE(found.largest_edge, per_ms) << "samples";
}

// After a rest the stream starts again somewhere else on the card's clock,
// and the first reading after it is as noisy as any: the readings after it
// must set the line's place without bending the rate that the earlier ones
// measured. A rate bent by a ppm for a few seconds puts every later edge of
// the plane that far off, since the mapping runs at the rate.
TEST(CardClock, TheFirstReadingAfterARestartDoesNotBendTheRate) {
  const double rate = per_ms * 1.0005;
  CardClock clock(per_ms, 0);
  for (double at = 10; at < 2000; at += 70) clock.observe(at, std::floor(at * rate), std::floor(at * rate));
  clock.restart();
  // Frame 0 of the new stream plays 500 frames after where the old one would.
  const auto played = [rate](double at_ms) { return std::floor(at_ms * rate) - 500; };
  for (double off_by : {-1.0, 1.0}) {
    SCOPED_TRACE(off_by);
    CardClock restarted = clock;
    restarted.observe(2750, played(2750) + off_by, played(2750) + off_by);
    // What a mapping at the rate would drift by over the plane.
    double drift = 0;
    for (double at = 2820; at < 62000; at += 70) {
      restarted.observe(at, played(at), played(at));
      drift += (restarted.frames_per_ms() - rate) * 70;
    }
    EXPECT_LT(std::abs(drift), 1.0) << "samples";
    EXPECT_NEAR(restarted.played_at(62000), played(62000), 0.5);
  }
}

TEST(CardClock, ARestartMovesTheLineToTheNextReadingAndKeepsTheRate) {
  CardClock clock(per_ms, 0);
  for (double at = 10; at < 5000; at += 20) clock.observe(at, std::floor(at * per_ms * 1.0005), std::floor(at * per_ms * 1.0005));
  const double rate = clock.frames_per_ms();
  EXPECT_NEAR(rate, per_ms * 1.0005, per_ms * 1e-6);
  clock.restart();
  clock.observe(5010, 5010 * per_ms * 1.0005 + 30, 5010 * per_ms * 1.0005 + 30);
  EXPECT_NEAR(clock.played_at(5010), 5010 * per_ms * 1.0005 + 30, 0.5);
  EXPECT_NEAR(clock.frames_per_ms(), rate, per_ms * 1e-8);
}

// A device that tells its position exactly, or one given its first samples
// that has not started yet, tells both positions the same and right on a
// line: the rate must stay a number, or every wait worked out from it would
// end at once and the sound thread spin.
TEST(CardClock, ReadingsRightOnALineKeepTheRateANumber) {
  CardClock exact(per_ms, 0);
  for (double at = 10; at < 500; at += 10) exact.observe(at, at * per_ms, at * per_ms);
  EXPECT_DOUBLE_EQ(exact.frames_per_ms(), per_ms);
  EXPECT_NEAR(exact.played_at(500), 500 * per_ms, 1e-6);

  CardClock standing(per_ms, 0);
  for (double at = 10; at < 2000; at += 70) standing.observe(at, std::floor(at * per_ms), std::floor(at * per_ms));
  standing.restart();
  for (double at : {2010.0, 2020.1, 2025.2, 2028.6, 2030.0}) {
    standing.observe(at, 96000, 96000);
    EXPECT_TRUE(std::isfinite(standing.frames_per_ms())) << at;
    EXPECT_TRUE(std::isfinite(standing.played_at(at))) << at;
  }
}
}  // namespace
