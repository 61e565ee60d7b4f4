#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "capture_config.h"
#include "key_plane_image.h"
#include "play_plan.h"
#include "tmux_session.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace {
constexpr int keying_hz = 2200;

std::string units_of(const PlayPlan& plan) {
  std::string units;
  for (int unit = 0; unit < plan.extent.units; ++unit) units += plan.plane[static_cast<std::size_t>(unit)] ? '1' : '0';
  return units;
}

class KeyerPlay : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "tastel.dat", key_plane_image()); }

  TmuxSession::Environment capture() {
    return {{"ALSA_CONFIG_PATH", write_capture_config(dir.path(), wav_path).string()}};
  }

  // Plays in tmux into the capture file; the exit code.
  int play(const std::vector<std::string>& arguments, double timeout_seconds) {
    TmuxSession session("keyer", dir.path(), capture(), 80, 25, "", arguments);
    const std::optional<int> code = session.wait_exit(timeout_seconds);
    EXPECT_TRUE(code) << session.failure_screen();
    return code.value_or(-1);
  }

  // Every edge of the capture within a sample of its place in the units.
  void expect_edges_of(const std::string& units, double unit_ms) {
    const Wav wav = read_wav(wav_path);
    EXPECT_TRUE(wav.sizes_match);
    const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
    const std::vector<UnitRun> runs = key_down_runs(units);
    ASSERT_EQ(intervals.size(), runs.size());
    const EdgeErrors errors = compare_edges(intervals, runs, unit_ms * wav.rate / 1000.0);
    EXPECT_LE(errors.largest, 1.0) << "samples";
    EXPECT_LE(errors.largest_in_length, 1.0) << "samples";
    EXPECT_NEAR(measured_hz(wav.samples, wav.rate, intervals), keying_hz, 1);
    EXPECT_LE(largest_step(wav.samples), smooth_step_limit(wav.samples, wav.rate, keying_hz));
  }

  WorkDir dir{false};
  std::filesystem::path wav_path = dir / "play.wav";
};

TEST_F(KeyerPlay, ASlotSoundsWithEveryEdgeWhereTheImageSays) {
  ASSERT_EQ(play({"play", "--unit", "5", "2", "3"}, 20), 0);
  // The play ends with the 31st silent unit, the image's noise beyond.
  expect_edges_of(key_plane, 5);
}

TEST_F(KeyerPlay, ATextSoundsWithEveryEdgeWhereTheEncodingPutsIt) {
  for (const bool long_gaps : {false, true}) {
    SCOPED_TRACE(long_gaps ? "long gaps" : "short gaps");
    std::vector<std::string> arguments{"play", "--wpm", "60", "--text", "CQ DE \u00c4X"};
    if (long_gaps) arguments.push_back("--long-gaps");
    ASSERT_EQ(play(arguments, 20), 0);
    // Ä is no Morse character: the encoder skips it, as TASTEL does.
    expect_edges_of(units_of(plan_of_text("CQ DE \x8EX", long_gaps)), 20);
  }
}

TEST_F(KeyerPlay, CtrlCStopsAtOnceWithoutAClickAndTheStatusLineShowsThePlay) {
  TmuxSession session("keyer", dir.path(), capture(), 80, 25, "", {"play", "0", "0"});
  // Key down for all 4096 units of 130 ms.
  ASSERT_TRUE(session.wait_for("/ 532.5 s", 10)) << session.failure_screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto stopped = std::chrono::steady_clock::now();
  // The terminal is in its usual modes, so Ctrl-C is the SIGINT that an
  // interactive shell's terminal sends to the job alone (here it would end
  // the session's wrapper too).
  session.signal_program(SIGINT);
  ASSERT_EQ(session.wait_exit(5), 130) << session.failure_screen();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  EXPECT_FALSE(session.shows("532.5")) << "the status line is cleared\n" << session.failure_screen();

  const Wav wav = read_wav(wav_path);
  EXPECT_TRUE(wav.sizes_match);
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  ASSERT_EQ(intervals.size(), 1u);
  EXPECT_LT(intervals.back().end, static_cast<double>(wav.samples.size()) - 1) << "still sounding at the end";
  EXPECT_GT(intervals.back().end - intervals.back().start, 0.5 * wav.rate);
  EXPECT_LE(largest_step(wav.samples), smooth_step_limit(wav.samples, wav.rate, keying_hz));
}

TEST_F(KeyerPlay, WithoutASoundDeviceItSaysSo) {
  TmuxSession session("keyer", dir.path(), {{"ALSA_CONFIG_PATH", write_deviceless_config(dir.path()).string()}}, 80,
                      25, "", {"play", "--text", "E"});
  ASSERT_EQ(session.wait_exit(10), 1) << session.failure_screen();
  EXPECT_TRUE(session.shows("keyer: no sound device: ALSA has no default device to play on"))
      << session.failure_screen();
}
}  // namespace
