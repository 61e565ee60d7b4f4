/*
 * Checks three steps of playing an image on small inputs: where a bank starts in the file, how one
 * bit of its bytes becomes a plane of zeros and ones, and how far that plane is played. A play
 * ends with the 31st silent unit in a row or, failing that, at the end of the bank. The expected
 * values also fix what happens to bit numbers outside 0 to 7.
 */
#include "bit_plane.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BitPlane, BankOffsetsAsTheSeekReadsThem) {
  EXPECT_EQ(bank_offset(0), 0u);
  EXPECT_EQ(bank_offset(7), 7u * 4096);
  // 8 * 4096 = 32768 is one more than a signed 16-bit number holds and would turn into -32768.
  EXPECT_EQ(bank_offset(8), 32768u) << "no sign from the 16-bit product";
  EXPECT_EQ(bank_offset(15), 15u * 4096);
}

TEST(BitPlane, TheBitNumberShiftsByItsLowestFiveBits) {
  std::array<std::uint8_t, units_per_bank> bytes{};
  bytes[0] = 0x81;  // bits 0 and 7
  bytes[1] = 0x02;  // bit 1
  struct ShiftCase {
    std::int16_t bit;
    std::uint8_t unit0;
    std::uint8_t unit1;
  };
  // Only the number modulo 32 counts: 33 gives 1, -32 and -32768 give 0. From 8 to 31 the byte is
  // shifted away completely, and -2 becomes 30, so these are silent.
  const ShiftCase cases[] = {{0, 1, 0}, {1, 0, 1}, {7, 1, 0}, {8, 0, 0},   {31, 0, 0},
                             {32, 1, 0}, {33, 0, 1}, {-2, 0, 0}, {-32, 1, 0}, {-32768, 1, 0}};
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.bit);
    const UnitPlane plane = unit_plane(bytes, c.bit);
    EXPECT_EQ(plane[0], c.unit0);
    EXPECT_EQ(plane[1], c.unit1);
    EXPECT_EQ(plane[2], 0);
  }
}

UnitPlane plane_of(const std::string& units) {
  UnitPlane plane{};
  // Units beyond the text stay silent; the text must not be longer than the plane.
  for (std::size_t unit = 0; unit < units.size(); ++unit) plane[unit] = units[unit] == '1' ? 1 : 0;
  return plane;
}

TEST(BitPlane, APlayEndsWithThe31stSilentUnitInARow) {
  struct ExtentCase {
    const char* name;
    std::string units;
    int played;
    bool runs_to_end;
  };
  // The 31 silent units count as played: a tone and 31 units of silence make 32, and the tone
  // after them is not reached. With 4065 tones the 31st silent unit is exactly the last of 4096;
  // with 4066 only 30 are left, so the play runs to the end.
  const ExtentCase cases[] = {
      {"empty plane", "", 31, false},
      {"a pause of 30 goes on", "1" + std::string(30, '0') + "1", 2 + 30 + 31, false},
      {"a pause of 31 ends it", "1" + std::string(31, '0') + "1", 32, false},
      {"key down to the end", std::string(4096, '1'), 4096, true},
      {"the last run of silence ends in the last unit", std::string(4065, '1'), 4096, false},
      {"the last run of silence is one short", std::string(4066, '1'), 4096, true},
  };
  for (const ExtentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PlayExtent extent = play_extent(plane_of(c.units));
    EXPECT_EQ(extent.units, c.played);
    EXPECT_EQ(extent.runs_to_end, c.runs_to_end);
  }
}

}  // namespace
