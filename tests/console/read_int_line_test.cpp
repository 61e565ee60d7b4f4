/*
 * Types scripted keys into read_int_line through a headless back end and checks the exit code, the
 * parsed number and the echo. Each table case loads its keys, runs one read inside run_program and
 * compares the number left in a shared variable. The screen tests place the cursor first and
 * inspect console_screen() once the run has ended.
 */
#include <gtest/gtest.h>

#include "console.h"
#include "headless.h"

namespace {

std::int16_t number_read;

struct NumberCase {
  std::string typed;
  int code;            // exit code
  std::int16_t value;  // when code is 0
};

void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << '"';
  for (char ch : c.typed) {
    if (static_cast<unsigned char>(ch) < 32) {
      *out << "\\x" << std::hex << int(ch) << std::dec;
    } else {
      *out << ch;
    }
  }
  *out << '"';
}

class ReadIntLine : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadIntLine, ParsesLikeThePcRuntime) {
  const NumberCase& c = GetParam();
  HeadlessBackend backend;
  backend.keys(c.typed);
  // No table row expects -12345, so a run that exits with 0 without storing a number fails the
  // value check.
  number_read = -12345;
  const int code = run_program(backend, [] { number_read = read_int_line(); });
  EXPECT_EQ(code, c.code) << c.typed;
  if (c.code == 0) {
    EXPECT_EQ(number_read, c.value) << c.typed;
  }
  if (c.code == 106) {
    EXPECT_EQ(backend.report(), "Runtime error 106 at read_int_line.");
  }
}

// Numbers are read as 32 bits and cut to 16: 65537 is 0x10001 and leaves 1, while 2147483648 no
// longer fits and ends with 106. Hex may fill all 32 bits, so $FFFFFFFF gives -1.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadIntLine,
    testing::Values(NumberCase{"5\r", 0, 5}, NumberCase{"-1\r", 0, -1}, NumberCase{"+15\r", 0, 15},
                    NumberCase{"  12  rest of line\r", 0, 12}, NumberCase{"$F\r", 0, 15}, NumberCase{"$ffff\r", 0, -1},
                    NumberCase{"-$10\r", 0, -16}, NumberCase{"32767\r", 0, 32767}, NumberCase{"32768\r", 0, -32768},
                    NumberCase{"65537\r", 0, 1}, NumberCase{"-32769\r", 0, 32767},
                    NumberCase{"2147483647\r", 0, -1}, NumberCase{"-2147483648\r", 0, 0},
                    NumberCase{"$FFFFFFFF\r", 0, -1}, NumberCase{"\r   \r7\r", 0, 7},
                    NumberCase{"12\b3\r", 0, 13}, NumberCase{"99\x1b" "4\r", 0, 4}, NumberCase{"\b\b8\r", 0, 8},
                    NumberCase{"abc\r", 106, 0}, NumberCase{"12x\r", 106, 0}, NumberCase{"-\r", 106, 0},
                    NumberCase{"$\r", 106, 0}, NumberCase{"2147483648\r", 106, 0}, NumberCase{"$100000000\r", 106, 0},
                    NumberCase{"99999999999999999999\r", 106, 0}));

TEST(ReadIntLineScreen, EchoesAndMovesToTheNextRowOnEnter) {
  HeadlessBackend backend;
  backend.keys("1x\b2\r");
  run_program(backend, [] {
    move_cursor(70, 10);
    read_int_line();
  });
  const Screen& screen = console_screen();
  // Column 70 is index 69, which leaves 11 characters: the 12 and nine blanks, the first where the
  // x was rubbed out.
  EXPECT_EQ(row_text(screen, 10).substr(69), "12         ");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 11);
}

TEST(ReadIntLineScreen, EscapeWipesTheWholeEcho) {
  HeadlessBackend backend;
  // Without an Enter the read cannot complete, so the test accepts ScriptExhausted as the way out
  // of the run.
  backend.keys("123\x1b");
  try {
    run_program(backend, [] {
      move_cursor(10, 3);
      read_int_line();
    });
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(row_text(console_screen(), 3), std::string(80, ' '));
  EXPECT_EQ(console_screen().column(), 10);
}

}  // namespace
