/*
 * Decodes the character at the start of a sample string and compares code point, length and
 * validity with a table row. One parameterised body serves the whole table, and the row's name
 * becomes the test's name.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct Utf8Case {
  const char* name;
  std::string_view bytes;
  Utf8Input input;
  char32_t code_point;
  std::size_t length;
  bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesTheCharacterItsLengthAndWhetherItIsWellFormed) {
  const Utf8Case& c = GetParam();
  const Utf8Sequence sequence = decode_utf8(c.bytes, c.input);
  EXPECT_EQ(sequence.code_point, c.code_point);
  EXPECT_EQ(sequence.length, c.length);
  EXPECT_EQ(sequence.valid, c.valid);
}

constexpr Utf8Input complete = Utf8Input::complete;
constexpr Utf8Input more = Utf8Input::more_may_follow;

// A malformed start gives its first byte as the code point with length 1: E2 96 at the end of a
// file yields 0xE2 and 1. The same bytes with more input to come yield length 0, as the character
// may still be completed. The literal for C3 is closed before the A because a hex escape would
// otherwise swallow that letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(Utf8Case{"Ascii", "A", complete, U'A', 1, true},
                      Utf8Case{"TwoBytes", "\xC3\xA4x", complete, U'ä', 2, true},
                      Utf8Case{"ThreeBytes", "\xE2\x96\x88", complete, U'█', 3, true},
                      Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", complete, 0x1F600, 4, true},
                      Utf8Case{"StrayContinuation", "\x80", complete, 0x80, 1, false},
                      Utf8Case{"LeadWithoutContinuation", "\xC3" "A", more, 0xC3, 1, false},
                      Utf8Case{"OverlongTwoBytes", "\xC0\x80", complete, 0xC0, 1, false},
                      Utf8Case{"OverlongThreeBytes", "\xE0\x80\x80", complete, 0xE0, 1, false},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", complete, 0xED, 1, false},
                      Utf8Case{"BeyondTheLastCharacter", "\xF4\x90\x80\x80", complete, 0xF4, 1, false},
                      Utf8Case{"CutAtTheEndOfAFile", "\xE2\x96", complete, 0xE2, 1, false},
                      Utf8Case{"CutWhileKeysStillArrive", "\xE2\x96", more, 0xE2, 0, false}),
    [](const ::testing::TestParamInfo<Utf8Case>& param_info) { return param_info.param.name; });

}  // namespace
