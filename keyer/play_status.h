// The line that `keyer play` keeps on standard error while it plays, when
// that is a terminal: the elapsed and total time and the text, the
// character being keyed in reverse video, cut to the terminal's width
// around it.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "play_plan.h"

class PlayStatus {
 public:
  PlayStatus(std::ostream& err, const PlayPlan& plan, double unit_ms, int width);

  // Writes the line again only when what it shows has changed.
  void show(int unit, double elapsed_ms);
  // Leaves the line empty for what follows.
  void clear();

 private:
  std::string line(std::size_t character, int tenths) const;

  std::ostream& err_;
  const PlayPlan& plan_;
  int total_tenths_;
  int width_;
  std::size_t shown_character_ = std::string::npos;
  int shown_tenths_ = -1;
};
