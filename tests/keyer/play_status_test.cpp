#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "play_plan.h"
#include "play_status.h"

namespace {
const std::string reverse_on = "\x1b[7m";
const std::string reverse_off = "\x1b[27m";
const std::string line_start = "\r\x1b[K";

TEST(PlayPlan, EachCharacterStartsWhereTheEncoderPutsIt) {
  // E is 1 unit and the letter gap 3, T 3 and 3; a space adds 4.
  const PlayPlan plan = plan_of_text("ET E", false);
  EXPECT_EQ(plan.character_starts, (std::vector<int>{5, 9, 15, 19}));
  EXPECT_EQ(plan.character_at(4), plan.text.size()) << "before the first";
  EXPECT_EQ(plan.character_at(5), 0u);
  EXPECT_EQ(plan.character_at(14), 1u);
  EXPECT_EQ(plan.character_at(19), 3u);
  EXPECT_EQ(plan.character_at(4000), 3u);
  // The last key down is unit 19; the play ends with the 31st silent unit.
  EXPECT_EQ(plan.extent.units, 20 + 31);
  EXPECT_EQ(plan_of_text("ET E", true).character_starts, (std::vector<int>{5, 10, 17, 22}));
}

TEST(PlayStatus, ShowsTimeAndTheTextWithTheCharacterBeingSentAroundIt) {
  const PlayPlan plan = plan_of_text("CQ CQ DE DL1ABC DL1ABC DL1ABC K", false);
  std::ostringstream err;
  PlayStatus status(err, plan, 100, 40);
  status.show(0, 0);
  ASSERT_EQ(plan.extent.units, 371);
  // 39 columns, the last left free; nothing is being sent yet.
  EXPECT_EQ(err.str(), line_start + "0.0 / 37.1 s  CQ CQ DE DL1ABC DL1ABC DL");
  err.str("");
  status.show(1, 50);
  EXPECT_EQ(err.str(), "") << "nothing changed that it shows";
  const int unit = plan.character_starts[20];
  status.show(unit, unit * 100.0);
  const std::string line = err.str();
  // A third of the 24 columns left after the times comes before the 'B'.
  EXPECT_EQ(line, line_start + "22.1 / 37.1 s  ABC DL1A" + reverse_on + "B" + reverse_off + "C DL1ABC K");
  err.str("");
  status.clear();
  EXPECT_EQ(err.str(), line_start);
}
}  // namespace
