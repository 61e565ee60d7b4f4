// The real ALSA path into the stand-in card, which plays at its own clock and
// tells its position: no gaps under load, no underrun with the card's clock
// far off the system's, and a clean restart after the card ran dry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "busy_loops.h"
#include "capture_config.h"
#include "keying.h"
#include "sound_clock.h"
#include "sound.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace {
constexpr double samples_per_ms = 48.0;

class OnTheStandInCard : public ::testing::Test {
 protected:
  void use_card(double ppm) {
    card.ppm = ppm;
    setenv("ALSA_CONFIG_PATH", write_standin_config(dir.path(), card).c_str(), 1);
  }
  void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

  // The sound, after the card has played for as long as the player's speed
  // setting lets it before a plane: long enough to measure its clock.
  std::unique_ptr<Sound> open_measured_sound() {
    std::unique_ptr<Sound> sound = open_sound();
    sleep_until_ms(steady_ms() + 1000);
    return sound;
  }

  // What the card played: sample n at n / 48000 s of its own clock.
  Wav played() {
    Wav wav = read_wav(card.wav);
    EXPECT_TRUE(wav.sizes_match) << "the header's sizes are not the file's";
    return wav;
  }

  // Every key-down run heard once, each run and pause within a sample of its
  // length on the card's own clock, and each edge within a millisecond of
  // its place there. (How close the edges come to their places on a quiet
  // machine, a fraction of a sample, is bench_sound's figure: the card's rate
  // is measured from readings whose noise grows with the load.)
  void expect_every_edge_in_place(const std::string& units, double unit_ms) {
    const Wav wav = played();
    const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
    const std::vector<UnitRun> runs = key_down_runs(units);
    ASSERT_EQ(intervals.size(), runs.size()) << "a gap inside a tone, or a tone lost";
    const EdgeErrors errors = compare_edges(intervals, runs, unit_ms * samples_per_ms * (1 + card.ppm * 1e-6));
    EXPECT_LE(errors.largest_in_length, 1.0) << "samples";
    EXPECT_LE(errors.largest, samples_per_ms) << "samples";
  }

  WorkDir dir{false};
  StandInCard card{dir / "card.wav", dir / "card.stats"};
};

struct ClockCase {
  const char* name;
  double ppm;
  std::size_t units;
  double unit_ms;
};

std::ostream& operator<<(std::ostream& out, const ClockCase& clock) { return out << clock.name; }

class CardClockOff : public OnTheStandInCard, public ::testing::WithParamInterface<ClockCase> {};

// A whole plane with the card 500 ppm off, and a shorter one 5000 ppm off:
// were the sound paced by the system's clock, the second would drift by
// 50 ms against the card, 2400 samples.
TEST_P(CardClockOff, NothingRunsDryAndEveryEdgeIsWhereTheCardsOwnClockSays) {
  const ClockCase& clock = GetParam();
  use_card(clock.ppm);
  std::unique_ptr<Sound> sound = open_measured_sound();
  ASSERT_TRUE(sound);
  const std::string units = morse_like_plane(clock.units);
  key_in_real_time(*sound, units, clock.unit_ms);
  sound->drain();

  EXPECT_EQ(sound->underruns(), 0);
  const CardCounts counts = read_card_counts(card.stats);
  EXPECT_EQ(counts.underruns, 0);
  // The margin, less what a loaded machine may delay a wake by.
  EXPECT_GE(counts.lowest_margin_ms, sound_margin_ms - 10);
  expect_every_edge_in_place(units, clock.unit_ms);
}

INSTANTIATE_TEST_SUITE_P(Clocks, CardClockOff,
                         ::testing::Values(ClockCase{"Plus500ppmWholePlane", 500, 4096, 5},
                                           ClockCase{"Minus500ppmWholePlane", -500, 4096, 5},
                                           ClockCase{"Plus5000ppm", 5000, 1000, 10},
                                           ClockCase{"Minus5000ppm", -5000, 1000, 10}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(OnTheStandInCard, UnderABusyLoopOnEveryCoreNoToneHasAGap) {
  use_card(0);
  std::unique_ptr<Sound> sound = open_measured_sound();
  ASSERT_TRUE(sound);
  const std::string units = morse_like_plane(1000);
  {
    const BusyLoops load(2);
    key_in_real_time(*sound, units, 5);
  }
  sound->drain();

  EXPECT_EQ(sound->underruns(), 0);
  EXPECT_EQ(read_card_counts(card.stats).underruns, 0);
  expect_every_edge_in_place(units, 5);
}

void sleep_ms(long ms) {
  const timespec span{ms / 1000, ms % 1000 * 1000000};
  nanosleep(&span, nullptr);
}

// Every way a stream starts again, on a card that takes 1 ms at a time as a
// card's DMA does, and on one that takes 20 ms at once, as a sound server's
// sink does that runs for another stream: it takes a new stream's first
// 20 ms the moment it starts, and runs dry unless they are there.
class StartingAgain : public OnTheStandInCard, public ::testing::WithParamInterface<int> {
 protected:
  void use_card(double ppm) {
    card.pull_ms = GetParam();
    OnTheStandInCard::use_card(ppm);
  }
};

INSTANTIATE_TEST_SUITE_P(Pulls, StartingAgain, ::testing::Values(1, 20),
                         [](const auto& param) { return "Takes" + std::to_string(param.param) + "msAtOnce"; });

// The whole process stops for 300 ms, longer than the card holds: the card
// runs dry in the middle of a tone.
TEST_P(StartingAgain, AfterRunningDryTheToneCutShortIsLeftOutAndTheRestKeepsItsPlace) {
  use_card(0);
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  // Keyed ahead, so that the events are there before the process stops.
  const double start = steady_ms() + 200;
  for (const auto& [at, hz] : {std::pair{0, keying_hz}, {1000, 0}, {1200, keying_hz}, {1400, 0}})
    sound->tone(start + at, hz);
  const pid_t stopper = fork();
  if (stopper == 0) {
    sleep_ms(500);
    kill(getppid(), SIGSTOP);
    sleep_ms(300);
    kill(getppid(), SIGCONT);
    _exit(0);
  }
  ASSERT_GT(stopper, 0);
  sleep_until_ms(start + 1600);
  sound->drain();
  waitpid(stopper, nullptr, 0);

  EXPECT_EQ(sound->underruns(), 1);
  const CardCounts counts = read_card_counts(card.stats);
  EXPECT_EQ(counts.underruns, 1);
  EXPECT_GT(counts.silent_ms, 100);
  const Wav wav = played();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  ASSERT_EQ(intervals.size(), 2u) << "the tone up to the gap, the next tone";
  // No piece of the tone after the gap (where the card cut it off): the
  // silence lasts until the next.
  const auto gap_end = static_cast<long>(intervals[0].end + 5 * samples_per_ms);
  const std::vector<std::int16_t> after_gap(wav.samples.begin() + gap_end, wav.samples.end());
  EXPECT_LE(largest_step(after_gap), smooth_step_limit(after_gap, wav.rate, keying_hz));
  // The timeline goes on where it was: the card's clock is taken up again
  // once it has started.
  const double origin = intervals[0].start;
  EXPECT_NEAR(intervals[1].start - origin, 1200 * samples_per_ms, 2);
  EXPECT_NEAR(intervals[1].end - origin, 1400 * samples_per_ms, 2);
}

// The card stops taking samples for 2 s in the middle of a play, as a sound
// server's idle sink does when it wakes: nothing runs dry, every run that
// sounds is whole with at least its own pause, and the sound is back at
// its latency at once, not seconds behind the screen.
TEST_F(OnTheStandInCard, AfterTheCardStoppedForSecondsEveryRunIsWholeAndOnItsPlaceAgain) {
  card.stall_at_ms = 2500;
  card.stall_ms = 2000;
  use_card(0);
  std::unique_ptr<Sound> sound = open_measured_sound();
  ASSERT_TRUE(sound);
  const double unit_ms = 20;
  const std::string units = morse_like_plane(300);
  key_in_real_time(*sound, units, unit_ms);
  sound->drain();

  EXPECT_EQ(sound->underruns(), 0);
  const Wav wav = played();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(units);
  ASSERT_GT(intervals.size(), runs.size() / 2);
  const double per_unit = unit_ms * samples_per_ms;
  // Every tone a whole run, every pause at least a unit.
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const double length = (intervals[i].end - intervals[i].start) / per_unit;
    // Within two samples: the card's rate is measured again after the stall.
    EXPECT_NEAR(length, std::round(length), 2.0 / per_unit) << "tone " << i;
    EXPECT_TRUE(std::round(length) == 1 || std::round(length) == 3) << "tone " << i << ": " << length << " units";
    if (i > 0) {
      EXPECT_GE(intervals[i].start - intervals[i - 1].end, per_unit - 1) << "pause before tone " << i;
    }
  }
  // The last run sounds where it belongs on the card's clock, on which the
  // stall did not happen: 2 s before its stamp, not 2 s late.
  const double origin = intervals.front().start - runs.front().first * per_unit;
  const double last_end_unit = (intervals.back().end - origin) / per_unit + card.stall_ms / unit_ms;
  EXPECT_NEAR(last_end_unit, runs.back().end, FrameMapping::band_ms / unit_ms);
}

// Nothing to play for seconds, as at a prompt: the card is stopped, so that
// a sound server's sink may sleep, and the next tone sounds on its place.
TEST_P(StartingAgain, BetweenTonesSecondsApartTheCardRestsAndTheTimelineGoesOn) {
  use_card(0);
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  const double start = steady_ms() + 200;
  for (const auto& [at, hz] : {std::pair{0, keying_hz}, {200, 0}, {4500, keying_hz}, {4700, 0}})
    tone_in_real_time(*sound, start + at, hz);
  sleep_until_ms(start + 4900);
  sound->drain();

  EXPECT_EQ(sound->underruns(), 0);
  const CardCounts counts = read_card_counts(card.stats);
  EXPECT_EQ(counts.underruns, 0);
  EXPECT_GT(counts.rested_ms, 1000);
  const Wav wav = played();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  ASSERT_EQ(intervals.size(), 2u);
  for (const Interval& tone : intervals) EXPECT_NEAR(tone.end - tone.start, 200 * samples_per_ms, 1);
  EXPECT_NEAR(intervals[1].start - intervals[0].start, 4500 * samples_per_ms, 2);
}

// No device when the program starts, as when the sound server comes after
// it: the sound looks for one, and a later tone is heard, whole.
TEST_P(StartingAgain, ADeviceMissingAtTheStartIsLookedForAndPlaysALaterTone) {
  const std::filesystem::path config = dir / "standin.conf";
  std::ofstream(config) << "# no device yet\n";
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  EXPECT_FALSE(open_sound()) << "a sound without a device, though none was to be looked for";
  std::unique_ptr<Sound> sound = open_sound(MissingDevice::look_for_it);
  ASSERT_TRUE(sound);
  EXPECT_FALSE(sound->audible());
  use_card(0);  // the same configuration file, now with the card
  // ALSA reads a changed file again only when its time in seconds differs.
  std::filesystem::last_write_time(config, std::filesystem::last_write_time(config) + std::chrono::seconds(2));
  const double start = steady_ms();
  for (const auto& [at, hz] : {std::pair{600, keying_hz}, {800, 0}, {4000, keying_hz}, {4200, 0}})
    tone_in_real_time(*sound, start + at, hz);
  EXPECT_TRUE(sound->audible());
  sleep_until_ms(start + 4500);
  sound->drain();

  EXPECT_EQ(sound->underruns(), 0) << "the card ran dry as it started";
  const Wav wav = played();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  ASSERT_EQ(intervals.size(), 1u) << wav.samples.size() << " samples recorded";
  EXPECT_NEAR(intervals[0].end - intervals[0].start, 200 * samples_per_ms, 1);
}

// A device that stops for good: the exit waits a bounded time, not forever.
TEST_F(OnTheStandInCard, ADeviceThatNeverFinishesDoesNotHoldUpTheExit) {
  card.stall_at_ms = 500;
  card.stall_ms = 1e9;
  use_card(0);
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  sound->tone(steady_ms() + 100, keying_hz);
  sleep_until_ms(steady_ms() + 1000);
  const double before = steady_ms();
  sound.reset();
  EXPECT_LT(steady_ms() - before, 3000);
}

// The device fails in the middle of a run, as a sound server that was
// killed, and comes back: the sound is found again 2 s later and used from
// the next tone on, while the timing stayed on the clock.
TEST_P(StartingAgain, ADeviceThatFailedIsOpenedAgainAndPlaysTheNextTones) {
  card.fail_at_ms = 300;
  card.fail_marker = dir / "failed";
  use_card(0);
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  const double start = steady_ms();
  for (const auto& [at, hz] :
       {std::pair{600, keying_hz}, {800, 0}, {2800, keying_hz}, {3000, 0}, {4000, keying_hz}, {4200, 0}})
    tone_in_real_time(*sound, start + at, hz);
  sleep_until_ms(start + 4500);
  sound->drain();

  EXPECT_TRUE(std::filesystem::exists(card.fail_marker)) << "the first card never failed";
  // The failed card's errors come as underruns; the one opened again
  // (which leaves the counts) must not run dry as it starts.
  EXPECT_EQ(read_card_counts(card.stats).underruns, 0);
  // The card opened again records from its start: the later tones, whole
  // and as far apart as they were keyed.
  const Wav wav = played();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  ASSERT_EQ(intervals.size(), 2u) << wav.samples.size() << " samples recorded";
  for (const Interval& tone : intervals) EXPECT_NEAR(tone.end - tone.start, 200 * samples_per_ms, 1);
  EXPECT_NEAR(intervals[1].start - intervals[0].start, 1200 * samples_per_ms, 2);
}
}  // namespace
