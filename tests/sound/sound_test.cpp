/*
 * Checks keyed tones at two levels: ToneRenderer alone, with edges given as frame numbers, and the
 * Sound from open_sound, keyed by the steady clock through ALSA into a WAV file. Both end in the
 * same measurements: tone_intervals finds where the tone sounds, the result is compared with the
 * keyed runs or with frames worked out by hand, and largest_step shows whether an edge clicks.
 * Renderer tests queue their edges before the frames concerned are rendered, except where lateness
 * is the point. Capture tests drain or destroy the Sound before they read the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "capture_config.h"
#include "keying.h"
#include "sound.h"
#include "sound_render.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace {
constexpr int rate = 48000;
constexpr double samples_per_ms = rate / 1000.0;
const std::string test_signal = "000111010101011100000";
// "PARIS" and a word gap: the usual measure of keying speed.
const std::string paris = "10111011101000101110001011101000101000101010000000";

// One keying pattern: in units, '1' is key down and '0' key up, each lasting unit_ms. Neighbouring
// ones form a single run.
struct Rhythm {
  const char* name;
  std::string units;
  double unit_ms;
};

// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const Rhythm& rhythm) { return out << rhythm.name; }

// Renders in blocks of 480 samples, 10 ms, and at least one of them even if nothing is queued. The
// length is therefore a multiple of 480 and says nothing about where the last tone ended; the
// tests measure that in the samples.
std::vector<std::int16_t> render_until_quiet(ToneRenderer& renderer) {
  std::vector<std::int16_t> samples;
  std::int16_t block[480];
  do {
    renderer.render(block, std::size(block));
    samples.insert(samples.end(), std::begin(block), std::end(block));
  } while (!renderer.quiet());
  return samples;
}

// Keyed like the player: one call per unit, also for consecutive units.
void key_units(ToneRenderer& renderer, const std::string& units, double unit_ms, double start_frame) {
  // Goes one unit past the end to key up there: "0101010101" ends key down and would otherwise
  // sound on. The size check comes first in the condition, so units is not read at that extra
  // index.
  for (std::size_t unit = 0; unit <= units.size(); ++unit) {
    // Each frame is worked out from the start, not from the frame before, so rounding errors do
    // not add up. With a start of 1000.25 and units of 5 ms, unit 3 falls at 1000.25 + 3 * 240 =
    // 1720.25, keyed at frame 1720.
    const auto frame = std::llround(start_frame + double(unit) * unit_ms * samples_per_ms);
    renderer.key(frame, unit < units.size() && units[unit] == '1' ? keying_hz : 0);
  }
}

class RendererRhythm : public ::testing::TestWithParam<Rhythm> {};

TEST_P(RendererRhythm, EveryEdgeIsAtHalfLevelOnItsSampleAndEveryRunReachesFullLevel) {
  const Rhythm& rhythm = GetParam();
  ToneRenderer renderer(rate);
  // A start between two samples makes the expected edges go through the same rounding as the keyed
  // ones.
  const double start = 1000.25;
  key_units(renderer, rhythm.units, rhythm.unit_ms, start);
  const std::vector<std::int16_t> samples = render_until_quiet(renderer);

  const std::vector<Interval> intervals = tone_intervals(samples, rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(rhythm.units);
  ASSERT_EQ(intervals.size(), runs.size());
  const double per_unit = rhythm.unit_ms * samples_per_ms;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_NEAR(intervals[i].start, std::round(start + runs[i].first * per_unit), 0.1) << "run " << i;
    EXPECT_NEAR(intervals[i].end, std::round(start + runs[i].end * per_unit), 0.1) << "run " << i;
    // Full level is 0.6 of the 16-bit range, about 19660. Each run has to come within 1 % of it,
    // above about 19463, so a short run may not be cut down to a weaker one.
    EXPECT_GT(peak_level(samples, rate, keying_hz, intervals[i]), 0.99 * 0.6 * 32767) << "run " << i;
  }
  EXPECT_NEAR(measured_hz(samples, rate, intervals), keying_hz, 0.5);
  EXPECT_LE(largest_step(samples), smooth_step_limit(samples, rate, keying_hz));
}

INSTANTIATE_TEST_SUITE_P(
    Rhythms, RendererRhythm,
    ::testing::Values(Rhythm{"TestSignalAt5ms", test_signal, 5}, Rhythm{"TestSignalAt130ms", test_signal, 130},
                      Rhythm{"ParisAt5ms", paris, 5}, Rhythm{"SingleUnitsAt5ms", "0101010101", 5},
                      Rhythm{"ShorterThanAnEdge", "0101100111000", 3}, Rhythm{"LongKeyDown", "0" + std::string(60, '1'), 10}),
    [](const auto& param) { return std::string(param.param.name); });

// Never a shortened run or one run into the next: a run whose start has
// passed is left out, a late end comes as soon as it can, and the run after
// it is left out unless its pause still fits.
TEST(Renderer, RunsThatCannotSoundWholeAreLeftOutAndTheOthersKeepTheirSamples) {
  ToneRenderer renderer(rate);
  std::vector<std::int16_t> samples(4800);
  // Frames 0 to 4799 are gone before the first key call, so the run at 1000 comes too late, while
  // the one at 6000 is still ahead.
  renderer.render(samples.data(), samples.size());
  renderer.key(1000, keying_hz);  // long past, with its end
  renderer.key(1480, 0);
  renderer.key(6000, keying_hz);
  renderer.key(6480, 0);
  renderer.key(9600, keying_hz);
  std::vector<std::int16_t> more(6000);
  // Now 4800 + 6000 = 10800 frames are rendered and the run from 9600 is still sounding. Both its
  // end at 10080 and the next start at 10560 have passed before they are keyed.
  renderer.render(more.data(), more.size());
  samples.insert(samples.end(), more.begin(), more.end());
  renderer.key(10080, 0);          // late: ends at once
  renderer.key(10560, keying_hz);  // its pause no longer fits
  renderer.key(11040, 0);
  renderer.key(14400, keying_hz);
  renderer.key(14880, 0);
  const std::vector<std::int16_t> rest = render_until_quiet(renderer);
  samples.insert(samples.end(), rest.begin(), rest.end());

  const std::vector<Interval> intervals = tone_intervals(samples, rate, keying_hz);
  // Of the five runs keyed, those at 1000 and 10560 are left out.
  ASSERT_EQ(intervals.size(), 3u);
  EXPECT_NEAR(intervals[0].start, 6000, 0.1);
  EXPECT_NEAR(intervals[0].end, 6480, 0.1);
  EXPECT_NEAR(intervals[1].start, 9600, 0.1);
  EXPECT_GE(intervals[1].end, 10800);
  // The late end cannot lie before the 10800 frames already rendered, and gets 5 ms, 240 samples,
  // to reach half level: 11040 at the latest.
  EXPECT_LE(intervals[1].end, 10800 + 5 * samples_per_ms);
  EXPECT_NEAR(intervals[2].start, 14400, 0.1);
  EXPECT_NEAR(intervals[2].end, 14880, 0.1);
  EXPECT_LE(largest_step(samples), smooth_step_limit(samples, rate, keying_hz));
}

// A device that stalled: the queue moves back with the mapping, the run
// under way keeps its end, the runs meant for the stalled time are left out
// and the rest keep their own rhythm.
TEST(Renderer, AfterAStallTheQueueMovesWithTheMappingAndEveryRunIsWhole) {
  ToneRenderer renderer(rate);
  // Twenty edges 960 frames apart make ten runs, which start at 2400, 4320, 6240 and so on, with
  // pauses as long as the runs.
  for (int unit = 0; unit < 20; ++unit) renderer.key(2400 + unit * 960, unit % 2 == 0 ? keying_hz : 0);
  std::vector<std::int16_t> samples(2400 + 480);  // into the first run
  renderer.render(samples.data(), samples.size());
  // Moved back by 3840 frames, the second run would start at 480 and the third at 2400, both
  // within the 2880 frames already rendered. The fourth moves from 8160 to 4320, just one pause of
  // 960 after the first run's end at 3360, so it fits and eight runs remain.
  renderer.move_pending(-960 * 4);
  const std::vector<std::int16_t> rest = render_until_quiet(renderer);
  samples.insert(samples.end(), rest.begin(), rest.end());

  const std::vector<Interval> intervals = tone_intervals(samples, rate, keying_hz);
  ASSERT_EQ(intervals.size(), 8u);
  EXPECT_NEAR(intervals[0].start, 2400, 0.1);
  EXPECT_NEAR(intervals[0].end, 2400 + 960, 0.1);
  for (std::size_t i = 1; i < intervals.size(); ++i) {
    EXPECT_NEAR(intervals[i].end - intervals[i].start, 960, 0.1) << "run " << i;
    EXPECT_GE(intervals[i].start - intervals[i - 1].end, 960 - 0.1) << "pause before run " << i;
    // Adding the move back and taking out whole periods of 1920 must leave nothing: the runs that
    // remain keep their places in the moved rhythm, and are not merely pushed behind one another.
    EXPECT_NEAR(std::remainder(intervals[i].start - 2400 + 960 * 4, 1920), 0, 0.1) << "run " << i;
  }
  EXPECT_LE(largest_step(samples), smooth_step_limit(samples, rate, keying_hz));
}

TEST(Renderer, ANewPitchWhileSoundingGoesOnWithoutGapOrJump) {
  ToneRenderer renderer(rate);
  renderer.key(1000, keying_hz);
  // A second pitch without a key up between: the tone changes from one to the other at frame 5800.
  // Both measurements below stay 100 samples away from the change, so that neither counts cycles
  // of the other pitch.
  renderer.key(5800, 1000);
  renderer.key(10600, 0);
  const std::vector<std::int16_t> samples = render_until_quiet(renderer);
  EXPECT_NEAR(measured_hz(samples, rate, {{1500, 5700}}), keying_hz, 0.5);
  EXPECT_NEAR(measured_hz(samples, rate, {{5900, 10000}}), 1000, 0.5);
  EXPECT_LE(largest_step(samples), smooth_step_limit(samples, rate, keying_hz));
  const auto quiet = std::find_if(samples.begin() + 1200, samples.begin() + 10400,
                                  [](std::int16_t s) { return std::abs(int(s)) > 0; });
  EXPECT_EQ(quiet, samples.begin() + 1200) << "tone missing after the start";
}

TEST(Renderer, TheBellIsAShort800HzTone) {
  ToneRenderer renderer(rate);
  renderer.bell(2400);
  const std::vector<std::int16_t> samples = render_until_quiet(renderer);
  const std::vector<Interval> intervals = tone_intervals(samples, rate, 800);
  ASSERT_EQ(intervals.size(), 1u);
  // The bell begins its rise at the frame given, so its half level comes 2.5 ms, 120 samples,
  // later, at 2520. A keyed edge, in contrast, has its half level on the frame itself.
  EXPECT_NEAR(intervals[0].start, 2400 + 2.5 * samples_per_ms, 1);
  EXPECT_NEAR(intervals[0].end - intervals[0].start, 100 * samples_per_ms, 1);
  EXPECT_NEAR(measured_hz(samples, rate, intervals), 800, 0.5);
}

TEST(Renderer, AfterTheDeviceRanDryTheRunItCutIsLeftOutAndTheNextSoundsWholeOnItsSample) {
  ToneRenderer renderer(rate);
  renderer.key(480, keying_hz);
  renderer.key(28000, 0);
  renderer.key(30000, keying_hz);
  renderer.key(34800, 0);
  std::vector<std::int16_t> before(9600);
  renderer.render(before.data(), before.size());
  // The first run is cut at frame 9600 and keyed to last until 28000, so it would still be down at
  // 24000. It must not come back in the middle: the output starts at zero and waits for the run at
  // 30000.
  renderer.resume_at(24000);
  const std::vector<std::int16_t> after = render_until_quiet(renderer);

  EXPECT_EQ(after.front(), 0);
  EXPECT_LE(largest_step(after), smooth_step_limit(after, rate, keying_hz));
  const std::vector<Interval> intervals = tone_intervals(after, rate, keying_hz);
  ASSERT_EQ(intervals.size(), 1u);
  // The samples in after begin at frame 24000, so the run is found at 6000 to 10800.
  EXPECT_NEAR(intervals[0].start, 30000 - 24000, 0.1);
  EXPECT_NEAR(intervals[0].end, 34800 - 24000, 0.1);
}

// The stream started again a little off where it was placed: the queued
// runs move with it by any amount, also a fraction of a sample back, and
// the gap before them is pause enough; one moved into what has been
// rendered is left out.
TEST(Renderer, AfterAGapTheQueueShiftsWithTheStreamAndItsRunsStayWhole) {
  // The fractions show that a moved edge is not rounded to a whole sample: with a shift of 0.4 the
  // first run is expected at 4800.4, and one rounded to 4800 would miss the tolerance of 0.1.
  for (const double shift : {-2.9, -0.3, 0.0, 0.4, 3.0}) {
    ToneRenderer renderer(rate);
    renderer.key(480, keying_hz);
    renderer.key(960, 0);
    std::vector<std::int16_t> before(4800);
    renderer.render(before.data(), before.size());
    renderer.resume_at(9600);
    renderer.key(14400, keying_hz);
    renderer.key(14880, 0);
    renderer.shift_pending(shift);
    // The next run comes on the moved mapping.
    renderer.key_at(19200 + shift, keying_hz);
    renderer.key_at(19680 + shift, 0);
    const std::vector<std::int16_t> after = render_until_quiet(renderer);
    const std::vector<Interval> intervals = tone_intervals(after, rate, keying_hz);
    ASSERT_EQ(intervals.size(), 2u) << "shift " << shift;
    for (std::size_t i = 0; i < 2; ++i) {
      // Positions in after count from frame 9600, where the stream resumed. The two runs lie 4800
      // frames apart, at 4800 and 9600 plus the shift; the second was keyed after the shift and so
      // carries it in its own frame.
      const double start = 14400 - 9600 + 4800.0 * static_cast<double>(i) + shift;
      EXPECT_NEAR(intervals[i].start, start, 0.1) << "shift " << shift;
      EXPECT_NEAR(intervals[i].end, start + 480, 0.1) << "shift " << shift;
    }
  }
  // With nothing queued at the shift, as at a device that came back.
  for (const double shift : {-2.9, 0.4}) {
    ToneRenderer renderer(rate);
    renderer.resume_at(9600);
    renderer.shift_pending(shift);
    renderer.key_at(14400 + shift, keying_hz);
    renderer.key_at(14880 + shift, 0);
    const std::vector<Interval> intervals = tone_intervals(render_until_quiet(renderer), rate, keying_hz);
    EXPECT_EQ(intervals.size(), 1u) << "shift " << shift;
  }
  ToneRenderer renderer(rate);
  renderer.resume_at(9600);
  renderer.key(9800, keying_hz);
  renderer.key(10280, 0);
  // The run moves from 9800 to 9500, before the stream's first frame at 9600. It is dropped at
  // once: the renderer is quiet without a sample having been rendered.
  renderer.shift_pending(-300);
  EXPECT_TRUE(renderer.quiet()) << "a run moved to before the stream's start sounds";
}

// The real ALSA path into a capture file.
class Capture : public ::testing::Test {
 protected:
  // Has to be set before a test calls open_sound, which is why it is done here and not in the
  // tests.
  void SetUp() override { setenv("ALSA_CONFIG_PATH", write_capture_config(dir.path(), wav_path).c_str(), 1); }
  void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

  // Call it after the Sound has been drained or destroyed, when the file is complete. The checks
  // are EXPECT ones because GoogleTest's ASSERT macros cannot be used in a function that returns a
  // value.
  Wav captured() {
    Wav wav = read_wav(wav_path);
    EXPECT_TRUE(wav.sizes_match) << "the header's sizes are not the file's";
    EXPECT_EQ(wav.rate, rate);
    return wav;
  }

  // Must stay above wav_path, which is initialised from it.
  WorkDir dir{false};
  std::filesystem::path wav_path = dir / "capture.wav";
};

// Capture is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in the Test base a second time.
class CaptureRhythm : public Capture, public ::testing::WithParamInterface<Rhythm> {};

TEST_P(CaptureRhythm, KeyedInRealTimeEveryEdgeIsWhereTheScheduleSays) {
  const Rhythm& rhythm = GetParam();
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  key_in_real_time(*sound, rhythm.units, rhythm.unit_ms);
  sound->drain();

  const Wav wav = captured();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(rhythm.units);
  ASSERT_EQ(intervals.size(), runs.size());
  const EdgeErrors errors = compare_edges(intervals, runs, rhythm.unit_ms * samples_per_ms);
  // Edges keyed against the running clock may be off by up to 1 ms, 48 samples, where the renderer
  // alone is held to a tenth of a sample.
  EXPECT_LE(errors.largest, samples_per_ms) << "samples";
  EXPECT_NEAR(measured_hz(wav.samples, rate, intervals), keying_hz, 1);
  EXPECT_LE(largest_step(wav.samples), smooth_step_limit(wav.samples, rate, keying_hz));
}

INSTANTIATE_TEST_SUITE_P(Rhythms, CaptureRhythm,
                         ::testing::Values(Rhythm{"TestSignalAt5ms", test_signal, 5}, Rhythm{"ParisAt5ms", paris, 5},
                                           Rhythm{"TestSignalAt20ms", test_signal, 20}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Capture, ARunThatComesTooLateIsLeftOutAndOneOnTimeSoundsWhole) {
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  const double now = steady_ms();
  sound->tone(now - 500, keying_hz);
  sound->tone(now - 480, 0);
  // Both edges are given 50 ms or more ahead, so this run has its whole 20 ms, 960 samples,
  // whatever became of the late one.
  sound->tone(now + 50, keying_hz);
  sound->tone(now + 70, 0);
  sound->drain();

  const Wav wav = captured();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, rate, keying_hz);
  ASSERT_EQ(intervals.size(), 1u);
  EXPECT_NEAR(intervals[0].end - intervals[0].start, 20 * samples_per_ms, 0.1);
}

// Told that everything up to a second on has been given, the sound renders
// ahead up to there while the program sleeps: a run that starts right there
// must still find its ramp unrendered, and sound whole and smooth on its
// sample. Four such runs fall at four points of the refills' cycle (1015 ms
// apart: seven refills of 140 ms and a quarter of one), so that a refill
// comes while the program sleeps right before one of them.
TEST_F(Capture, ARunRightWhereEverythingWasSaidToBeGivenSoundsWholeOnItsSample) {
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  const double start = steady_ms() + 50;
  constexpr int runs = 4;
  constexpr double apart_ms = 1015;
  // The first run is given well ahead and serves as the reference from which the places of the
  // other four are measured.
  sound->tone(start, keying_hz);
  sound->tone(start + 20, 0);
  for (int run = 1; run <= runs; ++run) {
    const double at = start + run * apart_ms;
    // Said before the sleep, so that the sound may render up to this run's start meanwhile. The
    // run itself is given only console_lead_ms before it is due.
    sound->given_until(at);
    sleep_until_ms(at - console_lead_ms);
    sound->tone(at, keying_hz);
    sound->tone(at + 20, 0);
  }
  sound->drain();

  const Wav wav = captured();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, rate, keying_hz);
  ASSERT_EQ(intervals.size(), runs + 1u) << "a run at the end of what was given is left out";
  for (int run = 1; run <= runs; ++run) {
    EXPECT_NEAR(intervals[run].end - intervals[run].start, 20 * samples_per_ms, 0.1) << run;
    // The places must fit to half a sample over the whole stream: the fourth run lies 4 * 1015 ms,
    // 194880 samples, after the first.
    EXPECT_NEAR(intervals[run].start - intervals[0].start, run * apart_ms * samples_per_ms, 0.5) << run;
  }
  EXPECT_LE(largest_step(wav.samples), smooth_step_limit(wav.samples, rate, keying_hz));
}

// How a tone that was not keyed up is brought to an end: by drain before the Sound is destroyed,
// or by the destructor alone.
struct Ending {
  const char* name;
  bool drain;
};

std::ostream& operator<<(std::ostream& out, const Ending& ending) { return out << ending.name; }

class CaptureEnding : public Capture, public ::testing::WithParamInterface<Ending> {};

TEST_P(CaptureEnding, AToneLeftSoundingStopsAndTheFileIsComplete) {
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  sound->tone(steady_ms(), keying_hz);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  if (GetParam().drain) sound->drain();
  // Destroyed in both cases before the file is read.
  sound.reset();

  const Wav wav = captured();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, rate, keying_hz);
  ASSERT_EQ(intervals.size(), 1u);
  EXPECT_LT(intervals[0].end, static_cast<double>(wav.samples.size()) - 1) << "still sounding at the end";
  // The tone was left on for about 150 ms. At least 100 ms, 4800 samples, must be in the file,
  // which leaves room for a slow start but not for a tone thrown away at the end.
  EXPECT_GE(intervals[0].end - intervals[0].start, 100 * samples_per_ms);
}

INSTANTIATE_TEST_SUITE_P(Endings, CaptureEnding, ::testing::Values(Ending{"Drain", true}, Ending{"Destructor", false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Capture, TheBellSoundsThroughTheDevice) {
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  sound->bell(steady_ms());
  sound->drain();
  const Wav wav = captured();
  const std::vector<Interval> intervals = tone_intervals(wav.samples, rate, 800);
  ASSERT_EQ(intervals.size(), 1u);
  EXPECT_NEAR(intervals[0].end - intervals[0].start, 100 * samples_per_ms, samples_per_ms);
}

// A sink that never blocks gets samples no faster than the clock.
TEST_F(Capture, SilenceIsWrittenAtThePaceOfTheClock) {
  // Taken before the device is opened, so that elapsed covers the whole life of the stream and the
  // limit on its samples holds however long opening takes.
  const double opened = steady_ms();
  std::unique_ptr<Sound> sound = open_sound();
  ASSERT_TRUE(sound);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sound->drain();
  const double elapsed = steady_ms() - opened;
  const Wav wav = captured();
  // The writer stays 140 ms ahead, as a card would be kept filled.
  EXPECT_LE(static_cast<double>(wav.samples.size()), (elapsed + 150) * samples_per_ms);
  EXPECT_TRUE(tone_intervals(wav.samples, rate, keying_hz).empty());
}

TEST(NoDevice, OpeningGivesNothingAndSaysNothing) {
  WorkDir dir(false);
  setenv("ALSA_CONFIG_PATH", write_deviceless_config(dir.path()).c_str(), 1);
  const std::filesystem::path said = dir / "said.txt";
  // Empties the buffers before the descriptors change, or earlier test output would end up in the
  // file and count as something said.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  std::FILE* sink = std::fopen(said.c_str(), "w");
  ASSERT_NE(sink, nullptr);
  // Redirected at the level of descriptors, so that text written by the ALSA library is caught as
  // well as the program's own.
  dup2(fileno(sink), 1);
  dup2(fileno(sink), 2);
  const bool none = open_sound() == nullptr;
  // Flushed while the descriptors still point to the file; text left in a buffer would otherwise
  // go to the real output and be missed.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  std::fclose(sink);
  unsetenv("ALSA_CONFIG_PATH");
  // Checked after the descriptors are restored, so that a failure is reported on the real output,
  // and after the file is closed, so that it can be read in full.
  EXPECT_TRUE(none);
  EXPECT_EQ(read_file(said), "");
}
}  // namespace
