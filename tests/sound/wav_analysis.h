// Measures captured keying: reads a WAV file and finds where the tone is at
// half its full level, to a fraction of a sample, and what pitch it has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // the first channel
  // The sizes the header gives against the file's real size.
  bool sizes_match = false;
};

// Throws std::runtime_error when the file is no 16-bit PCM WAV.
Wav read_wav(const std::filesystem::path& path);

// Half-level points in samples: sample n sounds at time n.
struct Interval {
  double start;
  double end;
};

// The runs of a tone of hz, the level taken as the loudest in the samples. A
// tone still sounding at the end of the samples ends at their end.
std::vector<Interval> tone_intervals(const std::vector<std::int16_t>& samples, int rate, int hz);

// The pitch from the zero crossings inside the intervals.
double measured_hz(const std::vector<std::int16_t>& samples, int rate, const std::vector<Interval>& intervals);

// The largest change from one sample to the next: a click or a jump in
// phase shows as one far above what the sine itself makes.
int largest_step(const std::vector<std::int16_t>& samples);
// The largest step a sine of hz makes at the loudest level in the samples:
// anything above it is a click.
int smooth_step_limit(const std::vector<std::int16_t>& samples, int rate, int hz);

// The loudest level inside one interval (the amplitude of the sine).
double peak_level(const std::vector<std::int16_t>& samples, int rate, int hz, const Interval& interval);

// Key-down runs of a pattern of units ('1' key down), in units.
struct UnitRun {
  int first;
  int end;  // one past the last
};
std::vector<UnitRun> key_down_runs(const std::string& units);

// Each edge against its place in the pattern, measured from the first edge,
// and each key-down run and pause against its length in units.
struct EdgeErrors {
  double largest = 0;  // samples
  double last = 0;     // samples, signed: the drift over the whole pattern
  double largest_in_length = 0;  // samples, of one run or pause
};
EdgeErrors compare_edges(const std::vector<Interval>& measured, const std::vector<UnitRun>& runs,
                         double samples_per_unit);
