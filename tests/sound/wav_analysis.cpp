#include "wav_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace {
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// For a sine of angular step w, x[n]^2 + x[n-1]^2 - 2 x[n] x[n-1] cos w is
// A^2 sin^2 w whatever its phase: the amplitude between the two samples.
std::vector<double> amplitudes(const std::vector<std::int16_t>& samples, int rate, int hz) {
  const double w = 2 * std::numbers::pi * hz / rate;
  std::vector<double> levels(samples.size(), 0.0);
  for (std::size_t n = 1; n < samples.size(); ++n) {
    const double a = samples[n];
    const double b = samples[n - 1];
    levels[n] = std::sqrt(std::max(0.0, a * a + b * b - 2 * a * b * std::cos(w))) / std::sin(w);
  }
  return levels;
}

// Where the level passes the threshold between n-1 and n; levels[n]
// belongs to time n - 0.5.
double crossing(const std::vector<double>& levels, std::size_t n, double threshold) {
  const double before = levels[n - 1];
  const double after = levels[n];
  return static_cast<double>(n) - 1.5 + (threshold - before) / (after - before);
}
}  // namespace

Wav read_wav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error("no WAV file: " + path.string());
  Wav wav;
  bool format_seen = false;
  bool riff_size_right = le32(bytes, 4) == bytes.size() - 8;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      if (le16(bytes, body) != 1 || le16(bytes, body + 14) != 16) throw std::runtime_error("not 16-bit PCM");
      wav.channels = le16(bytes, body + 2);
      wav.rate = static_cast<int>(le32(bytes, body + 4));
      format_seen = true;
    } else if (id == "data" && format_seen) {
      wav.sizes_match = riff_size_right && body + size == bytes.size();
      const std::size_t available = std::min<std::size_t>(size, bytes.size() - body);
      const std::size_t frames = available / (2 * static_cast<std::size_t>(wav.channels));
      wav.samples.resize(frames);
      for (std::size_t i = 0; i < frames; ++i)
        wav.samples[i] = static_cast<std::int16_t>(le16(bytes, body + 2 * i * wav.channels));
      return wav;
    }
    at = body + size + (size & 1);
  }
  throw std::runtime_error("no data in WAV file: " + path.string());
}

namespace {
// The loudest level that lasts: a click (a tone cut off where a device ran
// dry) makes one level far above the tone's, which the middle of three
// neighbours leaves out.
double lasting_peak(const std::vector<double>& levels) {
  double peak = 0;
  for (std::size_t n = 1; n + 1 < levels.size(); ++n) {
    const double a = levels[n - 1], b = levels[n], c = levels[n + 1];
    peak = std::max(peak, std::max(std::min(a, b), std::min(std::max(a, b), c)));
  }
  return peak;
}

// The coarse runs, from the level between neighbouring samples.
std::vector<Interval> coarse_intervals(const std::vector<std::int16_t>& samples, int rate, int hz) {
  const std::vector<double> levels = amplitudes(samples, rate, hz);
  const double full = lasting_peak(levels);
  const double half = full / 2;
  std::vector<Interval> intervals;
  if (full <= 0) return intervals;
  bool sounding = false;
  for (std::size_t n = 1; n < levels.size(); ++n) {
    if (!sounding && levels[n] >= half) {
      intervals.push_back({crossing(levels, n, half), static_cast<double>(samples.size())});
      sounding = true;
    } else if (sounding && levels[n] < half) {
      intervals.back().end = crossing(levels, n, half);
      sounding = false;
    }
  }
  return intervals;
}

// One run as a sine of known pitch: its phase from its zero crossings, and
// from that its level at each sample that lies well away from a zero of the
// sine. Changing levels make the neighbour estimate above swing by a few
// samples at an edge; these levels do not.
class RunLevels {
 public:
  RunLevels(const std::vector<std::int16_t>& samples, int rate, int hz, const Interval& run)
      : samples_(samples), w_(2 * std::numbers::pi * hz / rate) {
    // The zeros of the sine do not move with its level: each one gives the
    // phase, weighted by how steeply the samples pass it.
    double sum_cos = 0;
    double sum_sin = 0;
    const auto [from, to] = span(run.start, run.end);
    for (std::size_t n = std::max<std::size_t>(from, 1); n < to; ++n) {
      const double before = samples[n - 1];
      const double after = samples[n];
      if ((before < 0) == (after < 0)) continue;
      const double at = static_cast<double>(n) - 1 + before / (before - after);
      const double phase = (after > before ? 0.0 : std::numbers::pi) - w_ * at;
      const double weight = std::abs(after - before);
      sum_cos += weight * std::cos(phase);
      sum_sin += weight * std::sin(phase);
    }
    phase_ = std::atan2(sum_sin, sum_cos);
  }

  // The level at n, if n is far enough from a zero of the sine.
  bool level(std::size_t n, double& value) const {
    const double carrier = std::sin(w_ * double(n) + phase_);
    if (std::abs(carrier) < 0.6) return false;
    value = samples_[n] / carrier;
    return true;
  }

  std::pair<std::size_t, std::size_t> span(double from, double to) const {
    const auto first = static_cast<std::size_t>(std::clamp(from, 0.0, double(samples_.size())));
    const auto last = static_cast<std::size_t>(std::clamp(to + 1, 0.0, double(samples_.size())));
    return {first, last};
  }

  // Where the level passes threshold near a coarse edge; the coarse place if
  // no crossing is found.
  double refine(double coarse, double threshold, bool rising) const {
    const auto [from, to] = span(coarse - 48, coarse + 48);
    bool have_before = false;
    std::size_t before_at = 0;
    double before = 0;
    double best = coarse;
    double best_distance = INFINITY;
    for (std::size_t n = from; n < to; ++n) {
      double value = 0;
      if (!level(n, value)) continue;
      if (have_before && (rising ? (before < threshold && value >= threshold) : (before >= threshold && value < threshold))) {
        const double at = double(before_at) + (threshold - before) / (value - before) * double(n - before_at);
        if (std::abs(at - coarse) < best_distance) {
          best = at;
          best_distance = std::abs(at - coarse);
        }
      }
      have_before = true;
      before_at = n;
      before = value;
    }
    return best;
  }

  double peak(const Interval& run) const {
    double peak = 0;
    const auto [from, to] = span(run.start, run.end);
    for (std::size_t n = from; n < to; ++n) {
      double value = 0;
      if (level(n, value)) peak = std::max(peak, value);
    }
    return peak;
  }

 private:
  const std::vector<std::int16_t>& samples_;
  double w_;
  double phase_ = 0;
};
}  // namespace

std::vector<Interval> tone_intervals(const std::vector<std::int16_t>& samples, int rate, int hz) {
  std::vector<Interval> intervals = coarse_intervals(samples, rate, hz);
  std::vector<RunLevels> runs;
  double full = 0;
  for (const Interval& interval : intervals) {
    runs.emplace_back(samples, rate, hz, interval);
    full = std::max(full, runs.back().peak(interval));
  }
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const bool open_end = intervals[i].end >= double(samples.size());
    intervals[i].start = runs[i].refine(intervals[i].start, full / 2, true);
    if (!open_end) intervals[i].end = runs[i].refine(intervals[i].end, full / 2, false);
  }
  return intervals;
}

double measured_hz(const std::vector<std::int16_t>& samples, int rate, const std::vector<Interval>& intervals) {
  double cycles = 0;
  double duration = 0;
  for (const Interval& interval : intervals) {
    const auto from = static_cast<std::size_t>(std::max(1.0, std::ceil(interval.start)));
    const auto to = std::min(samples.size(), static_cast<std::size_t>(interval.end));
    double first = -1;
    double last = -1;
    int count = 0;
    for (std::size_t n = from; n < to; ++n) {
      if (samples[n - 1] < 0 && samples[n] >= 0) {
        const double at = static_cast<double>(n) - 1 + double(-samples[n - 1]) / (samples[n] - samples[n - 1]);
        if (first < 0) first = at;
        last = at;
        ++count;
      }
    }
    if (count < 2) continue;
    cycles += count - 1;
    duration += last - first;
  }
  return duration > 0 ? cycles * rate / duration : 0.0;
}

int largest_step(const std::vector<std::int16_t>& samples) {
  int largest = 0;
  for (std::size_t n = 1; n < samples.size(); ++n) largest = std::max(largest, std::abs(samples[n] - samples[n - 1]));
  return largest;
}

int smooth_step_limit(const std::vector<std::int16_t>& samples, int rate, int hz) {
  int peak = 0;
  for (std::int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
  return static_cast<int>(2 * peak * std::sin(std::numbers::pi * hz / rate) * 1.01) + 2;
}

double peak_level(const std::vector<std::int16_t>& samples, int rate, int hz, const Interval& interval) {
  const std::vector<double> levels = amplitudes(samples, rate, hz);
  double peak = 0;
  const auto from = static_cast<std::size_t>(std::max(1.0, interval.start));
  const auto to = std::min(levels.size(), static_cast<std::size_t>(interval.end) + 1);
  for (std::size_t n = from; n < to; ++n) peak = std::max(peak, levels[n]);
  return peak;
}

std::vector<UnitRun> key_down_runs(const std::string& units) {
  std::vector<UnitRun> runs;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] != '1') continue;
    if (i > 0 && units[i - 1] == '1') {
      runs.back().end = static_cast<int>(i) + 1;
    } else {
      runs.push_back({static_cast<int>(i), static_cast<int>(i) + 1});
    }
  }
  return runs;
}

EdgeErrors compare_edges(const std::vector<Interval>& measured, const std::vector<UnitRun>& runs,
                         double samples_per_unit) {
  EdgeErrors errors;
  if (measured.empty() || runs.empty()) return errors;
  const double origin = measured.front().start - runs.front().first * samples_per_unit;
  const std::size_t count = std::min(measured.size(), runs.size());
  for (std::size_t i = 0; i < count; ++i) {
    for (const auto& [seen, unit] : {std::pair{measured[i].start, runs[i].first}, std::pair{measured[i].end, runs[i].end}}) {
      const double error = seen - (origin + unit * samples_per_unit);
      errors.largest = std::max(errors.largest, std::abs(error));
      // The run or pause that ends at this edge (the first edge ends none).
      errors.largest_in_length = std::max(errors.largest_in_length, std::abs(error - errors.last));
      errors.last = error;
    }
  }
  return errors;
}
