// Heard keying against the pattern it should be, for players that may lose,
// split or merge runs: each expected edge is matched with the heard edge
// nearest to it, measured from the first edge heard.
#pragma once

#include <vector>

#include "wav_analysis.h"

EdgeErrors edge_errors(const std::vector<Interval>& intervals, const std::vector<UnitRun>& runs,
                       double samples_per_unit);

// Key-down runs that the sound broke in two or more.
int gaps_inside_tones(const std::vector<Interval>& intervals, const std::vector<UnitRun>& runs,
                      double samples_per_unit);

// Key-down runs that no heard tone overlaps, and heard tones that overlap
// no key-down run: what a player lost and what it added.
struct RunMatch {
  int missing = 0;
  int extra = 0;
};
RunMatch match_runs(const std::vector<Interval>& intervals, const std::vector<UnitRun>& runs,
                    double samples_per_unit);
