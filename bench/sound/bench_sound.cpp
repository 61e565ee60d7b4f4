// bench_sound: keys rhythms in real time through the ALSA path into a
// capture file and measures the file: how far each edge lies from its place
// (from the first edge on), the drift of the last edge, and the CPU time per
// second of sound; once with time-stamped events, once with a tone that
// switches when it sees the event.
//
//   bench_sound [--planes 5,130]
//
// --planes: the unit lengths in ms at which a whole 4096-unit plane is
// played (default 5; at 130 ms a plane takes 532 s for each renderer).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_config.h"
#include "naive_sound.h"
#include "sound.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace {
constexpr int keying_hz = 2200;
constexpr int plane_units = 4096;
const std::string test_signal = "000111010101011100000";

// Morse-like keying: dots and dashes, gaps of one, three and seven units.
std::string keying_plane() {
  std::string units;
  unsigned noise = 2026;
  auto next = [&noise](unsigned range) {
    noise = noise * 1103515245u + 12345u;
    return (noise >> 16) % range;
  };
  while (units.size() < plane_units - 8) {
    units += std::string(next(2) ? 3 : 1, '1');
    const unsigned gap = next(8);
    units += std::string(gap < 5 ? 1 : gap < 7 ? 3 : 7, '0');
  }
  units.resize(plane_units - 1);
  return units + '0';
}

struct Figures {
  std::size_t runs_expected = 0;
  std::size_t runs_heard = 0;
  double largest_error = 0;  // samples
  double drift = 0;          // samples
  double sound_seconds = 0;
  double cpu_seconds = 0;      // the sound's own thread
  double process_seconds = 0;  // with the keying and the device set-up
};

double seconds_of(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU time of every thread but the main one, which only keys: Linux
// names a thread's CPU clock by its id.
double sound_threads_cpu_seconds() {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const int tid = std::stoi(task.path().filename().string());
    if (tid == getpid()) continue;
    total += seconds_of(static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u));
  }
  return total;
}

// The heard edge nearest to where it belongs, measured from the first edge:
// a renderer that loses runs is judged by those it kept.
double nearest_error(const std::vector<double>& heard, double expected) {
  const auto after = std::lower_bound(heard.begin(), heard.end(), expected);
  double best = INFINITY;
  if (after != heard.end()) best = *after - expected;
  if (after != heard.begin() && expected - *(after - 1) < std::abs(best)) best = *(after - 1) - expected;
  return best;
}

EdgeErrors edge_errors(const std::vector<Interval>& intervals, const std::vector<UnitRun>& runs,
                       double samples_per_unit) {
  EdgeErrors errors;
  if (intervals.empty() || runs.empty()) return errors;
  std::vector<double> starts;
  std::vector<double> ends;
  for (const Interval& interval : intervals) {
    starts.push_back(interval.start);
    ends.push_back(interval.end);
  }
  const double origin = starts.front() - runs.front().first * samples_per_unit;
  for (const UnitRun& run : runs) {
    for (const auto& [heard, unit] : {std::pair{&starts, run.first}, std::pair{&ends, run.end}}) {
      const double error = nearest_error(*heard, origin + unit * samples_per_unit);
      errors.largest = std::max(errors.largest, std::abs(error));
      errors.last = error;
    }
  }
  return errors;
}

void sleep_until_ms(double ms) {
  const double left = ms - steady_ms();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
}

// Keys the units as the player does: one event per unit, on absolute
// deadlines of the steady clock.
Figures play(std::unique_ptr<Sound> (*open)(), const std::string& units, double unit_ms,
             const std::filesystem::path& wav_path) {
  std::filesystem::remove(wav_path);
  const double process_before = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
  std::unique_ptr<Sound> sound = open();
  if (!sound) {
    std::fprintf(stderr, "bench_sound: the capture device does not open\n");
    std::exit(1);
  }
  const double start = steady_ms() + 20;
  for (std::size_t unit = 0; unit <= units.size(); ++unit) {
    const double at = start + static_cast<double>(unit) * unit_ms;
    sleep_until_ms(at);
    sound->tone(at, unit < units.size() && units[unit] == '1' ? keying_hz : 0);
  }
  // Time for the last edge to reach the device, for both kinds alike.
  sleep_until_ms(steady_ms() + 200);
  Figures figures;
  figures.cpu_seconds = sound_threads_cpu_seconds();
  sound->drain();
  sound.reset();
  figures.process_seconds = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - process_before;

  const Wav wav = read_wav(wav_path);
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(units);
  const EdgeErrors errors = edge_errors(intervals, runs, unit_ms * wav.rate / 1000.0);
  figures.runs_expected = runs.size();
  figures.runs_heard = intervals.size();
  figures.largest_error = errors.largest;
  figures.drift = errors.last;
  figures.sound_seconds = static_cast<double>(wav.samples.size()) / wav.rate;
  return figures;
}

void print(const char* kind, const Figures& figures) {
  std::printf(
      "  %-12s runs %zu/%zu  largest edge error %9.3f samples  drift %+9.3f samples  CPU %.3f %% of a core"
      " (process %.3f %%)\n",
      kind, figures.runs_heard, figures.runs_expected, figures.largest_error, figures.drift,
      100 * figures.cpu_seconds / figures.sound_seconds, 100 * figures.process_seconds / figures.sound_seconds);
}

double ratio(double naive, double stamped) { return stamped > 0 ? naive / stamped : INFINITY; }

void compare(const char* name, const std::string& units, double unit_ms, const std::filesystem::path& wav_path) {
  std::printf("%s, %zu units at %g ms (%.1f s each):\n", name, units.size(), unit_ms,
              static_cast<double>(units.size()) * unit_ms / 1000);
  std::fflush(stdout);
  const Figures stamped = play(open_sound, units, unit_ms, wav_path);
  print("time-stamped", stamped);
  std::fflush(stdout);
  const Figures naive = play(open_naive_sound, units, unit_ms, wav_path);
  print("naive", naive);
  std::printf("  ratio naive/time-stamped: edge error %.1f, |drift| %.1f, CPU %.2f\n",
              ratio(naive.largest_error, stamped.largest_error),
              ratio(std::abs(naive.drift), std::abs(stamped.drift)),
              ratio(naive.cpu_seconds / naive.sound_seconds, stamped.cpu_seconds / stamped.sound_seconds));
  std::fflush(stdout);
}

std::vector<double> plane_speeds(int argc, char** argv) {
  std::vector<double> speeds{5};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--planes" && i + 1 < argc) {
      speeds.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) speeds.push_back(std::stod(item));
    } else {
      std::fprintf(stderr, "usage: bench_sound [--planes MS[,MS...]]\n");
      std::exit(2);
    }
  }
  return speeds;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<double> speeds = plane_speeds(argc, argv);
  WorkDir dir(false);
  const std::filesystem::path wav_path = dir / "capture.wav";
  setenv("ALSA_CONFIG_PATH", write_capture_config(dir.path(), wav_path).c_str(), 1);

  std::printf("bench_sound: real ALSA path into a capture file, %d Hz tone; edges measured from the first edge\n",
              keying_hz);
  std::printf("whole planes at:");
  for (double ms : speeds) std::printf(" %g ms", ms);
  std::printf("%s\n\n", speeds == std::vector<double>{5} ? " (the default; --planes 5,130 adds the 532 s plane, twice)"
                                                         : "");
  for (double ms : {5.0, 130.0}) compare("test signal", test_signal, ms, wav_path);
  const std::string plane = keying_plane();
  for (double ms : speeds) compare("plane", plane, ms, wav_path);
  std::printf("\ngoals: every edge within 1 sample, drift 0, well under 1 %% of a core\n");
  return 0;
}
