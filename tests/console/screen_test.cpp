/*
 * Drives Screen directly, without a back end, and checks its cursor rules, scrolling, colours and
 * area copies. Columns run from 1 to 80 and rows from 1 to 25, and each cell holds a character and
 * an attribute byte. Every test builds its own Screen, so none depends on the cursor or colour
 * another one left.
 */
#include <gtest/gtest.h>

#include "headless.h"
#include "screen.h"

namespace {

std::string text_of(const Screen& screen, int row) { return row_text(screen, row); }

TEST(Screen, FreshScreenIsBlankLightGreyWithCursorHome) {
  Screen screen;
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.attr(), 0x07);
  EXPECT_EQ(text_of(screen, 1), std::string(80, ' '));
  EXPECT_EQ(row_attr_hex(screen, 25), [] {
    std::string hex;
    for (int i = 0; i < 80; ++i) hex += "07";
    return hex;
  }());
}

struct PutCase {
  const char* name;
  int start_column, start_row;
  std::string bytes;
  int end_column, end_row;
};

void PrintTo(const PutCase& c, std::ostream* out) { *out << c.name; }

class PutRules : public testing::TestWithParam<PutCase> {};

TEST_P(PutRules, CursorEndsWhereThePcConsoleLeavesIt) {
  const PutCase& c = GetParam();
  Screen screen;
  screen.move_cursor(c.start_column, c.start_row);
  for (char ch : c.bytes) screen.put(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(screen.column(), c.end_column) << c.name;
  EXPECT_EQ(screen.row(), c.end_row) << c.name;
}

// The wrap comes as soon as column 80 is written: from column 79 of row 3, x and y fill the row
// and z lands in column 1 of row 4, leaving the cursor at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutRules,
    testing::Values(PutCase{"plain", 1, 1, "abc", 4, 1}, PutCase{"wrap past column 80", 79, 3, "xyz", 2, 4},
                    PutCase{"carriage return", 40, 5, "\r", 1, 5}, PutCase{"line feed keeps column", 40, 5, "\n", 40, 6},
                    PutCase{"backspace", 40, 5, "\b", 39, 5}, PutCase{"backspace stops at column 1", 1, 5, "\b\b", 1, 5},
                    PutCase{"bell writes nothing", 10, 2, "\a", 10, 2},
                    PutCase{"line feed on row 25 scrolls", 7, 25, "\n", 7, 25},
                    PutCase{"column 80 of row 25 scrolls", 80, 25, "q", 1, 25}),
    [](const auto& param_info) {
      // GoogleTest wants test names of letters, digits and underscores, so "wrap past column 80"
      // becomes wrap_past_column_80. Two cases must not end up with the same name.
      std::string name;
      for (const char* p = param_info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(Screen, ScrollingMovesRowsUpAndBlanksTheLastInTheCurrentColour) {
  Screen screen;
  screen.move_cursor(1, 1);
  for (char ch : std::string("top")) screen.put(static_cast<std::uint8_t>(ch));
  screen.move_cursor(1, 2);
  for (char ch : std::string("second")) screen.put(static_cast<std::uint8_t>(ch));
  screen.set_attr(0x1E);
  screen.move_cursor(1, 25);
  screen.put('\n');
  EXPECT_EQ(text_of(screen, 1), "second" + std::string(74, ' '));
  EXPECT_EQ(screen.at(1, 25).attr, 0x1E);
  EXPECT_EQ(screen.at(1, 24).attr, 0x07);
}

TEST(Screen, BellIsReportedAndControlBytesLeaveTheCellsAlone) {
  Screen screen;
  screen.move_cursor(5, 5);
  screen.put('A');
  // Writing the A moved the cursor on; going back puts the bell and the line feed on the cell that
  // is checked.
  screen.move_cursor(5, 5);
  EXPECT_TRUE(screen.put(7));
  EXPECT_FALSE(screen.put(10));
  EXPECT_EQ(screen.at(5, 5).ch, 'A');
}

TEST(Screen, OffScreenMoveIsIgnored) {
  Screen screen;
  screen.move_cursor(10, 10);
  // Each pair breaks at least one limit, and the whole move is dropped, not clamped: {81, 1}
  // leaves 10, 10 and not 80, 1.
  for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 30}}) {
    screen.move_cursor(column, row);
    EXPECT_EQ(screen.column(), 10);
    EXPECT_EQ(screen.row(), 10);
  }
}

TEST(Screen, ClearUsesTheCurrentAttribute) {
  Screen screen;
  screen.set_attr(0x4F);
  screen.move_cursor(30, 20);
  screen.clear();
  EXPECT_EQ(screen.at(80, 25), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 1);
}

TEST(Screen, SavedAreaComesBackAndAttributeRunsKeepCharacters) {
  Screen screen;
  screen.write_at(10, 3, "hello", 0x0B);
  // The last two numbers are the right column and the bottom row, not a size: column 17 lies just
  // outside 9 to 16 and is still '#' after the restore.
  const ScreenArea saved = screen.save(9, 2, 16, 4);
  screen.fill(1, 1, 80, 25, '#', 0x70);
  screen.restore(saved);
  EXPECT_EQ(screen.at(10, 3), (Cell{'h', 0x0B}));
  EXPECT_EQ(screen.at(17, 3).ch, '#');
  // Recolours three cells, columns 10 to 12, so the second l of "hello" in column 13 keeps 0x0B.
  screen.set_attrs(10, 3, 3, 0x78);
  EXPECT_EQ(screen.at(11, 3), (Cell{'e', 0x78}));
  EXPECT_EQ(screen.at(13, 3), (Cell{'l', 0x0B}));
}

TEST(Screen, WriteAtIsClippedAtTheRowEnd) {
  Screen screen;
  screen.write_at(78, 1, "abcdef", 0x07);
  EXPECT_EQ(screen.at(80, 1).ch, 'c');
  EXPECT_EQ(screen.at(1, 2).ch, ' ');
}

}  // namespace
