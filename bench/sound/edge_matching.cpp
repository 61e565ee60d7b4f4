/*
 * Places the expected key-down runs on the recording's sample axis by laying the first run's start
 * on the first tone's start, then compares the two lists, so a late beginning is not counted as an
 * error. Both lists must be in ascending order, since the functions search by halving or walk
 * forward once. Nothing is kept between calls.
 */
#include "edge_matching.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// The heard edge nearest to where it belongs: a renderer that loses runs is
// judged by those it kept.
double nearest_error(const std::vector<double>& heard, double expected) {
  const auto after = std::lower_bound(heard.begin(), heard.end(), expected);
  double best = INFINITY;
  if (after != heard.end()) best = *after - expected;
  // With edges at 100 and 200 and 130 expected, the later edge gives 70 and this one -30, which
  // wins; negative means early.
  if (after != heard.begin() && expected - *(after - 1) < std::abs(best)) best = *(after - 1) - expected;
  return best;
}
}  // namespace

// Every edge against its place, measured from the first edge.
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
  // Where unit 0 falls, possibly below zero: a tone at 1000, a run from unit 2 and 960 samples per
  // unit give -920.
  const double origin = starts.front() - runs.front().first * samples_per_unit;
  for (const UnitRun& run : runs) {
    for (const auto& [heard, unit] : {std::pair{&starts, run.first}, std::pair{&ends, run.end}}) {
      const double error = nearest_error(*heard, origin + unit * samples_per_unit);
      errors.largest = std::max(errors.largest, std::abs(error));
      // Overwritten at each edge, so the signed error at the final run's end remains.
      errors.last = error;
    }
  }
  return errors;
}

int gaps_inside_tones(const std::vector<Interval>& intervals, const std::vector<UnitRun>& runs,
                      double samples_per_unit) {
  if (intervals.empty() || runs.empty()) return 0;
  const double origin = intervals.front().start - runs.front().first * samples_per_unit;
  int gaps = 0;
  auto next = intervals.begin();
  for (const UnitRun& run : runs) {
    const double begin = origin + run.first * samples_per_unit;
    const double end = origin + run.end * samples_per_unit;
    while (next != intervals.end() && next->end < begin) ++next;
    int pieces = 0;
    // Scans with a copy of next, so a tone reaching into the following run is counted there too.
    for (auto piece = next; piece != intervals.end() && piece->start < end; ++piece) ++pieces;
    if (pieces > 1) gaps += pieces - 1;
  }
  return gaps;
}

RunMatch match_runs(const std::vector<Interval>& intervals, const std::vector<UnitRun>& runs,
                    double samples_per_unit) {
  RunMatch match;
  if (intervals.empty()) {
    match.missing = static_cast<int>(runs.size());
    return match;
  }
  if (runs.empty()) return {0, static_cast<int>(intervals.size())};
  const double origin = intervals.front().start - runs.front().first * samples_per_unit;
  const auto overlap = [&](const Interval& tone, const UnitRun& run) {
    return tone.start < origin + run.end * samples_per_unit && tone.end > origin + run.first * samples_per_unit;
  };
  std::vector<bool> tone_matched(intervals.size(), false);
  std::size_t next = 0;
  for (const UnitRun& run : runs) {
    while (next < intervals.size() && intervals[next].end <= origin + run.first * samples_per_unit) ++next;
    bool heard = false;
    // Skipped tones ended by the run's start, so the first without overlap begins at or after its
    // end and stops the scan. One tone across two runs makes both heard.
    for (std::size_t k = next; k < intervals.size() && overlap(intervals[k], run); ++k) {
      tone_matched[k] = true;
      heard = true;
    }
    if (!heard) ++match.missing;
  }
  match.extra = static_cast<int>(std::count(tone_matched.begin(), tone_matched.end(), false));
  return match;
}
