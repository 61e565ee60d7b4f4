#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "capture_config.h"
#include "tmux_session.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace {
constexpr int bank_size = 4096;
constexpr int keying_hz = 2200;
// "KEY" in Morse, on bit 3 of bank 2.
const std::string plane = "1110101110001000111010111011101";

// Bank 0 bit 0 is key down throughout; every other bit of banks 0..3 is
// scrambled, so a wrong bank or shift would show in the rhythm.
std::string test_image() {
  std::string image(16 * bank_size, '\0');
  unsigned noise = 12345;
  for (int at = 0; at < 4 * bank_size; ++at) {
    noise = noise * 1103515245u + 12345u;
    image[at] = static_cast<char>((noise >> 16) & 0xF7);
  }
  for (int unit = 0; unit < bank_size; ++unit) image[unit] = static_cast<char>(image[unit] | 1);
  for (std::size_t unit = 0; unit < plane.size(); ++unit)
    if (plane[unit] == '1') image[2 * bank_size + unit] = static_cast<char>(image[2 * bank_size + unit] | 8);
  return image;
}

class PlayerCapture : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "tastel.dat", test_image()); }

  TmuxSession::Environment environment() {
    return {{"ALSA_CONFIG_PATH", write_capture_config(dir.path(), wav_path).string()}};
  }

  WorkDir dir{false};
  std::filesystem::path wav_path = dir / "datplay.wav";
};

TEST_F(PlayerCapture, ABitPlaneAt5msSoundsWithEveryEdgeWhereTheImageSays) {
  TmuxSession session("datplay", dir.path(), environment());
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen (+,-,0 = Ende) ->", 10)) << session.failure_screen();
  // One key is taken per pass of 21 units: 25 passes from 130 ms down.
  session.send_literal(std::string(25, '+'));
  ASSERT_TRUE(session.wait_for("(+,-,0 = Ende) -> 5\n", 90)) << session.failure_screen();
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank soll eingelesen werden", 10)) << session.failure_screen();
  session.type_line("2");
  ASSERT_TRUE(session.wait_for("Bank #2 Welches Bit", 10)) << session.failure_screen();
  session.type_line("3");
  // Typed during the play, taken after it.
  for (int answer = 0; answer < 2; ++answer) {
    session.type_line("-1");
  }
  ASSERT_EQ(session.wait_exit(20), 0) << session.failure_screen();

  const Wav wav = read_wav(wav_path);
  EXPECT_TRUE(wav.sizes_match);
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(plane);
  // The speed setting's test signal comes first; the plane is the end.
  ASSERT_GT(intervals.size(), runs.size());
  const std::vector<Interval> played(intervals.end() - static_cast<long>(runs.size()), intervals.end());
  const double per_ms = wav.rate / 1000.0;
  const EdgeErrors errors = compare_edges(played, runs, 5 * per_ms);
  EXPECT_LE(errors.largest, per_ms) << "samples";
  EXPECT_NEAR(measured_hz(wav.samples, wav.rate, played), keying_hz, 1);
  // The plane ends with 31 silent units, after a pause in the test signal.
  const Interval& before = intervals[intervals.size() - runs.size() - 1];
  EXPECT_GT(played.front().start - before.end, 5 * 5 * per_ms);
}

TEST_F(PlayerCapture, CtrlCInALongUnitStopsTheToneAndCompletesTheFile) {
  TmuxSession session("datplay", dir.path(), environment());
  ASSERT_TRUE(session.wait_for("Geschwindigkeit einstellen", 10)) << session.failure_screen();
  session.send_literal("0");
  ASSERT_TRUE(session.wait_for("Welche Bank", 10)) << session.failure_screen();
  session.type_line("0");
  ASSERT_TRUE(session.wait_for("Bank #0 Welches Bit", 10)) << session.failure_screen();
  session.type_line("0");
  // Key down for all 4096 units of 130 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  session.send_keys({"C-c"});
  ASSERT_EQ(session.wait_exit(5), 255) << session.failure_screen();

  const Wav wav = read_wav(wav_path);
  EXPECT_TRUE(wav.sizes_match);
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  ASSERT_FALSE(intervals.empty());
  EXPECT_LT(intervals.back().end, static_cast<double>(wav.samples.size()) - 1) << "still sounding at the end";
  EXPECT_GT(intervals.back().end - intervals.back().start, 0.5 * wav.rate);
}
// A file size limit must not end a program whose sound device writes a
// file, as a sound server's ALSA plugin does with its shared memory: TASTEL
// starts with the device open, and its image write fails with 101.
TEST(FileSizeLimit, WithTheSoundDeviceOpenTastelStartsAndReports101AtTheWrite) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", std::string(128, '\r'));
  const TmuxSession::Environment sound{{"ALSA_CONFIG_PATH", write_capture_config(dir.path(), dir / "sound.wav").string()}};
  TmuxSession session("tastel", dir.path(), sound, 80, 25, "ulimit -f 8");
  ASSERT_TRUE(session.wait_for("*** TASTEL ***", 10)) << session.failure_screen();
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for("[J/N]", 10)) << session.failure_screen();
  session.send_keys({"n"});
  ASSERT_EQ(session.wait_exit(60), 101) << session.failure_screen();
  EXPECT_TRUE(session.shows("Runtime error 101 at write_bank.")) << session.failure_screen();
  EXPECT_FALSE(std::filesystem::exists(dir / "tastel.dat"));
}

}  // namespace
