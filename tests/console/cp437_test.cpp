/*
 * Checks that text, glyphs and code page 437 bytes convert into each other without loss.
 */
#include <gtest/gtest.h>

#include "cp437.h"

TEST(Cp437, GermanTextAndFramesMapToTheirBytes) {
  // The literal is split because a hex escape would take the following f's as digits.
  EXPECT_EQ(cp437("Öffnen"), "\x99" "ffnen");
  EXPECT_EQ(cp437("äöüÄÖÜß"), "\x84\x94\x81\x8E\x99\x9A\xE1");
  EXPECT_EQ(cp437("╔═╗║╚╝▐▀"), "\xC9\xCD\xBB\xBA\xC8\xBC\xDE\xDF");
  EXPECT_EQ(cp437("╒╘╕╛│"), "\xD5\xD4\xB8\xBE\xB3");
  EXPECT_EQ(cp437("€"), "?");
}

TEST(Cp437, EveryByteHasADistinctGlyphThatMapsBack) {
  // Starts at 1: byte 0 shares the space glyph with byte 32 and cannot map back.
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t glyph = cp437_glyph(static_cast<std::uint8_t>(byte));
    ASSERT_GE(glyph, 0x20u) << byte;  // no raw control character ever reaches a terminal
    EXPECT_EQ(cp437_byte(glyph), byte) << byte;
  }
  EXPECT_EQ(cp437_glyph(0), U' ');
}

TEST(Cp437, RoundTripThroughUtf8) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_EQ(cp437(cp437_to_utf8(all)), all);
}
