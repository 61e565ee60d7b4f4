#include <gtest/gtest.h>

#include <string>

#include "visible_text.h"

namespace {
TEST(VisibleText, PlainTextAndPrintableUnicodeStayAsTheyAre) {
  for (const std::string text : {"", "tastel.txt", "a b\\c 'd' \"e\"", "Größe ½ €", "日本", "\xF0\x9F\x93\xBB"})
    EXPECT_EQ(visible_text(text), text);
}

TEST(VisibleText, ControlCharactersAreEscaped) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"xterm\x1b]0;X\a", "xterm\\e]0;X\\a"},
      {"\x1b[2J\x1b[H", "\\e[2J\\e[H"},
      {"a\tb\nc\rd\be\vf\fg", "a\\tb\\nc\\rd\\be\\vf\\fg"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // C1 controls: U+009B is CSI on terminals that take C1 from UTF-8.
      {"\xC2\x9B" "2J", "\\u009b2J"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},
      // The characters that turn text around or break its lines.
      {"abc\xE2\x80\xAE" "txt.exe", "abc\\u202etxt.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
  };
  for (const auto& one : cases) EXPECT_EQ(visible_text(one.raw), one.shown) << one.shown;
}

// A raw 0x9B byte is CSI on an 8-bit terminal; no byte outside valid UTF-8
// goes out as it is.
TEST(VisibleText, BytesThatAreNoUtf8AreShownAsHex) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"\x9B" "2J", "\\x9b2J"},
      {"caf\xE9", "caf\\xe9"},
      {"\xC0\xAF", "\\xc0\\xaf"},              // overlong '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},     // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xE2\x80", "\\xe2\\x80"},              // cut off
      {"\xE2\x80" "A", "\\xe2\\x80A"},
  };
  for (const auto& one : cases) EXPECT_EQ(visible_text(one.raw), one.shown) << one.shown;
}
}  // namespace
