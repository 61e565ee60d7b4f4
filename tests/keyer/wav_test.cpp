/*
 * Renders slots of a known image to sound files with the keyer's wav command and measures the
 * samples against the key plane in that image. The fixture writes the image as tastel.dat into a
 * directory of the test's own, and its bank 2, bit 3 is the plane whose edges, length and pitch
 * are checked. Other tests hold the files against info's times, the live player's logged tones and
 * other sound formats. The rest cover refusals, which must leave no new file behind, and the
 * choice of format by name and length.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "datplay.h"
#include "headless.h"
#include "key_plane_image.h"
#include "keyer_run.h"
#include "plane_sound.h"
#include "sound_file.h"
#include "sound_render.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {
constexpr int bank_bytes = 4096;
constexpr int rate = 48000;
const std::string& plane = key_plane;

// Samples of any sound file libsndfile reads, and its rate.
struct Sound {
  int rate = 0;
  std::vector<std::int16_t> samples;
};

Sound read_sound(const fs::path& path) {
  // libsndfile needs the format field to be zero when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  // A frame is one sample only in a mono file, so this reader is for mono sounds: with two
  // channels the buffer would hold half of them.
  Sound sound{info.samplerate, std::vector<std::int16_t>(static_cast<std::size_t>(info.frames))};
  sf_read_short(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

class KeyerWav : public ::testing::Test {
 protected:
  void SetUp() override { write_file("tastel.dat", key_plane_image()); }
  WorkDir dir;
};

TEST_F(KeyerWav, EveryEdgeIsWhereTheImageSaysToTheSample) {
  struct EdgeCase {
    std::vector<std::string> options;
    double unit_ms;
    int hz;
    int rate;
  };
  for (const EdgeCase& c : {EdgeCase{{}, 130, 2200, rate}, EdgeCase{{"--wpm", "60"}, 20, 2200, rate},
                            EdgeCase{{"--unit", "7.5", "--tone", "1000", "--rate", "16000"}, 7.5, 1000, 16000}}) {
    SCOPED_TRACE(c.unit_ms);
    std::vector<std::string> arguments{"wav", "-o", "out.wav", "--force", "2", "3"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const KeyerRun run = keyer(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const Wav wav = read_wav("out.wav");
    EXPECT_TRUE(wav.sizes_match);
    EXPECT_EQ(wav.rate, c.rate);
    EXPECT_EQ(wav.channels, 1);
    // 130 ms at 48000 is 6240 samples, 20 ms (60 words per minute) is 960, and 7.5 ms at 16000 is
    // 120.
    const double per_unit = c.unit_ms * c.rate / 1000;
    // The play ends with the 31st silent unit after the last dot.
    EXPECT_EQ(static_cast<double>(wav.samples.size()),
              std::round(lead_in_ms * c.rate / 1000) + std::round(static_cast<double>(plane.size() + 31) * per_unit));
    const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, c.hz);
    const std::vector<UnitRun> runs = key_down_runs(plane);
    ASSERT_EQ(intervals.size(), runs.size());
    const EdgeErrors errors = compare_edges(intervals, runs, per_unit);
    EXPECT_LE(errors.largest, 0.5) << "samples";
    // This fixes the first edge in absolute terms: the plane's first key down is unit 5, so at 130
    // ms and 48000 it lies at 240 + 5 * 6240 = 31440.
    EXPECT_NEAR(intervals.front().start, std::round(lead_in_ms * c.rate / 1000) + std::round(5 * per_unit), 0.5);
    EXPECT_NEAR(measured_hz(wav.samples, wav.rate, intervals), c.hz, 1);
  }
}

// info's time of a slot is the length of its play, as wav renders it.
TEST_F(KeyerWav, InfoShowsTheTimeThatIsPlayed) {
  for (const char* unit : {"130", "7.5"}) {
    SCOPED_TRACE(unit);
    ASSERT_EQ(keyer({"wav", "-o", "out.wav", "--force", "--unit", unit, "2", "3"}).status, 0);
    const Wav wav = read_wav("out.wav");
    // The file begins with the lead-in, which info's time does not count, so it comes off before
    // the comparison.
    const double seconds = (static_cast<double>(wav.samples.size()) - std::round(lead_in_ms * wav.rate / 1000)) / wav.rate;
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    std::string row;
    for (const std::string& line : lines_of(keyer({"info", "--unit", unit}).out))
      if (line.rfind("   2    3    20 ", 0) == 0) row = line;
    ASSERT_FALSE(row.empty());
    // The blanks on both sides keep a time such as 3.1 s from matching inside 13.1 s.
    EXPECT_NE(row.find(std::string(" ") + time + "  "), std::string::npos) << row;
  }
}

// The live player's events, as the headless back end logs them, placed on
// their samples and rendered by the same renderer, give the same samples.
TEST_F(KeyerWav, TheSamplesAreThoseOfTheLivePlayer) {
  for (const auto& [bank, bit] : {std::pair{"2", "3"}, std::pair{"0", "0"}, std::pair{"3", "5"}}) {
    SCOPED_TRACE(std::string(bank) + "/" + bit);
    HeadlessBackend backend;
    backend.keys(std::string("0") + bank + "\r" + bit + "\r-1\r-1\r");
    ASSERT_EQ(run_program(backend, datplay_main), 0) << backend.report();
    // The log opens with 21 tones that are no part of the play, which begins 21 * 130 = 2730 ms
    // in. The loop skips them and counts times from there, so a tone logged at 2730 ms is placed
    // by play_frame(0, rate).
    const std::size_t speed_setting_tones = 21;
    const double play_start_ms = 21 * 130;
    ToneRenderer live(rate);
    for (std::size_t i = speed_setting_tones; i < backend.tones().size(); ++i)
      live.key(play_frame(backend.tones()[i].at_ms - play_start_ms, rate), backend.tones()[i].hz);

    const KeyerRun run = keyer({"wav", "-o", "out.wav", "--force", bank, bit});
    ASSERT_EQ(run.status, 0) << run.err;
    const Sound offline = read_sound("out.wav");
    // The buffer has the length of the file, so quiet() afterwards shows that no tone was cut off
    // at its end.
    std::vector<std::int16_t> rendered(offline.samples.size());
    live.render(rendered.data(), rendered.size());
    EXPECT_TRUE(live.quiet()) << "the file holds the whole play";
    EXPECT_EQ(rendered, offline.samples);
    // Up to the end of the play, and the fall of a tone sounding then.
    const auto play_end = static_cast<std::size_t>(play_frame(backend.virtual_ms() - play_start_ms, rate));
    EXPECT_GE(offline.samples.size(), play_end);
    EXPECT_LE(offline.samples.size(), play_end + 240);
  }
}

TEST_F(KeyerWav, FlacHoldsTheSameSamplesAndOggTheSameKeying) {
  ASSERT_EQ(keyer({"wav", "-o", "out.wav", "2", "3"}).status, 0);
  ASSERT_EQ(keyer({"wav", "-o", "out.flac", "2", "3"}).status, 0);
  ASSERT_EQ(keyer({"wav", "-o", "OUT.OGG", "2", "3"}).status, 0);
  const Sound wav = read_sound("out.wav");
  EXPECT_EQ(read_sound("out.flac").samples, wav.samples);
  const Sound ogg = read_sound("OUT.OGG");
  EXPECT_EQ(ogg.rate, rate);
  // Vorbis is lossy, so the length may be off by 480 samples, 10 ms, and the number of tones is
  // compared instead of the samples.
  EXPECT_NEAR(static_cast<double>(ogg.samples.size()), static_cast<double>(wav.samples.size()), 0.01 * rate);
  EXPECT_EQ(tone_intervals(ogg.samples, rate, 2200).size(), key_down_runs(plane).size());
  EXPECT_LT(fs::file_size("out.flac"), fs::file_size("out.wav"));
}

TEST_F(KeyerWav, AToneStillSoundingAtTheEndOfTheBankFallsAfterIt) {
  // Bank 0, bit 0 is key down in all 4096 units: 532 s of tone, then its fall.
  ASSERT_EQ(keyer({"wav", "-o", "whole.wav", "--unit", "5", "0", "0"}).status, 0);
  const Wav wav = read_wav("whole.wav");
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, 2200);
  ASSERT_EQ(intervals.size(), 1u);
  // A unit of 5 ms is 240 samples at 48000, and so is the lead-in: the tone runs from 240 to 240 +
  // 983040 = 983280. The zero last sample shows that its fall was written out in full.
  EXPECT_NEAR(intervals[0].start, 240, 0.5);
  EXPECT_NEAR(intervals[0].end, 240 + 4096 * 240, 0.5);
  EXPECT_EQ(wav.samples.back(), 0);
}

TEST_F(KeyerWav, ABankOutsideAShortImageAndAnExistingFileAreRefused) {
  write_file("short.dat", key_plane_image().substr(0, 3 * bank_bytes));
  EXPECT_EQ(keyer({"wav", "-o", "two.wav", "2", "3", "short.dat"}).status, 0) << "the player reads what is there";
  KeyerRun run = keyer({"wav", "-o", "three.wav", "3", "0", "short.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: short.dat: 12288 bytes end before bank 3 does, at byte 16384\n");
  const std::string earlier = read_file("two.wav");
  run = keyer({"wav", "-o", "two.wav", "0", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: two.wav: already exists; --force replaces it\n");
  EXPECT_EQ(read_file("two.wav"), earlier);
  // The exact listing also rules out a three.wav or a temporary file left by the refused runs.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"short.dat", "tastel.dat", "two.wav"}));
}

// The longest play fits a WAV at the usual rates; only sounds beyond its
// 4 GiB become RF64, decided before the first sample.
TEST(SoundFormat, AWavOutgrowingFourGibibytesIsRf64) {
  const std::int64_t wav_limit = (std::int64_t{1} << 31) - 2048;  // 16-bit samples in 4 GiB, less a header
  struct Case {
    const char* name;
    std::int64_t frames;
    std::optional<int> format;
  };
  // The two lengths near wav_limit leave the exact point of change open by about the size of a
  // header. LL keeps 4096 * 100000 * 192 = 78643200000 from overflowing int; the first product,
  // 25559040, fits.
  const Case cases[] = {
      {"x.wav", 4096 * 130 * 48, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"X.WAV", wav_limit - 2048, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"x.wav", wav_limit + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"x.wav", 4096LL * 100000 * 192, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"x.flac", 4096LL * 100000 * 192, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"x.Ogg", 0, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"x.mp3", 0, std::nullopt},
      {"wav", 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sound_format_for(c.name, c.frames), c.format) << c.name << " " << c.frames;
}

TEST_F(KeyerWav, AnOutputThatCannotBeWrittenIsRefusedAndLeavesNothing) {
  const KeyerRun run = keyer({"wav", "-o", "missing/x.wav", "0", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: missing/x.wav: cannot be written: No such file or directory\n");
  // tastel.dat alone remains: the failed run neither made the missing directory nor left a partial
  // file.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat"}));
}

}  // namespace
