// The sound's thread asks for real-time scheduling: it gets it where the
// system grants it, and plays just the same, silently, where it does not.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture_config.h"
#include "keying.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace {
namespace fs = std::filesystem;

// Whether this process may schedule a thread at real-time priority 5.
bool real_time_granted() {
  // The scheduling change is tried on a short-lived thread, so that the test's own thread keeps
  // its policy. The join comes before granted is read, so the captured reference is still valid
  // and the result is complete.
  bool granted = false;
  std::thread probe([&granted] {
    sched_param param{};
    param.sched_priority = 5;
    granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return granted;
}

struct Permission {
  const char* name;
  const char* run_as;  // the command's prefix
  const char* granted;
  const char* refused;
};

std::ostream& operator<<(std::ostream& out, const Permission& permission) { return out << permission.name; }

class RealTimeScheduling : public ::testing::TestWithParam<Permission> {};

TEST_P(RealTimeScheduling, TheSoundThreadTakesWhatTheSystemGrantsAndPlaysEitherWay) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const Permission& permission = GetParam();
  WorkDir dir(false);
  // The shell opens said and complained before the prefix switches user, but the probe itself runs
  // as that user and has to create the WAV file here.
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path wav = dir / "probe.wav";
  const std::string command = "ALSA_CONFIG_PATH='" + write_capture_config(dir.path(), wav).string() + "' " +
                              permission.run_as + " '" + SOUND_PROBE + "' >'" + (dir / "said").string() + "' 2>'" +
                              (dir / "complained").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  // The case as root depends on what this process itself is granted, as a container may refuse it
  // even to root. The other case expects SCHED_OTHER 0 both ways.
  const std::string expected = real_time_granted() ? permission.granted : permission.refused;
  EXPECT_EQ(read_file(dir / "said"), expected + "\n");
  EXPECT_EQ(read_file(dir / "complained"), "");
  const Wav played = read_wav(wav);
  const std::vector<Interval> intervals = tone_intervals(played.samples, played.rate, keying_hz);
  ASSERT_EQ(intervals.size(), 1u);
  // The probe's 200 ms at 48 samples per ms are 9600 samples, give or take 240.
  EXPECT_NEAR(intervals[0].end - intervals[0].start, 200 * 48, 5 * 48);
}

// A macro, so that it joins the neighbouring string literal. prlimit comes first in the command,
// and setpriv and the probe inherit its zero limit.
#define AS_NOBODY "setpriv --reuid=65534 --regid=65534 --clear-groups"
INSTANTIATE_TEST_SUITE_P(
    Permissions, RealTimeScheduling,
    ::testing::Values(Permission{"Root", "", "SCHED_FIFO 5", "SCHED_OTHER 0"},
                      Permission{"UserWithoutRealTimeLimit", "prlimit --rtprio=0 " AS_NOBODY, "SCHED_OTHER 0",
                                 "SCHED_OTHER 0"}),
    [](const auto& param) { return std::string(param.param.name); });
}  // namespace
