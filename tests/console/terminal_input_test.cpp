/*
 * Feeds raw terminal bytes to KeyDecoder and compares the events it returns, written as one line
 * of words. The decoder holds an unfinished sequence between calls: feed returns what is complete,
 * expiry_ms tells when the rest falls due and expire releases it. Time is a number passed in by
 * the test, so no test has to sleep.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_input.h"

namespace {

// Events as short words: a key byte as its number, mouse events as
// "press left 40 10".
std::string words(const std::vector<InputEvent>& events) {
  // Indexed by the numeric value of the event's button, so the order must follow that enum: left,
  // right, middle.
  static const char* const buttons[] = {"left", "right", "middle"};
  std::string text;
  for (const InputEvent& event : events) {
    if (!text.empty()) text += ' ';
    if (event.is_key()) {
      text += std::to_string(event.key);
    } else {
      text += event.kind == InputEvent::Kind::mouse_press ? "press " : "release ";
      text += buttons[static_cast<int>(event.button)];
      text += " " + std::to_string(event.column) + " " + std::to_string(event.row);
    }
  }
  return text;
}

// Feeds the bytes at once, then lets the escape delay pass.
std::string decoded(const std::string& bytes) {
  KeyDecoder decoder;
  // The 1000 is just a clock reading in milliseconds. Calling expire directly afterwards stands
  // for the delay running out: a lone Esc is held by feed and comes out as 27 here.
  std::vector<InputEvent> events = decoder.feed(bytes, 1000);
  for (const InputEvent& event : decoder.expire()) events.push_back(event);
  return words(events);
}

struct Case {
  const char* what;
  std::string bytes;
  const char* events;
};

TEST(KeyDecoder, MapsTerminalBytesToPcKeysAndMouseEvents) {
  // NUL needs the explicit length 3, or the string would end after the a. Literals such as "\xC3"
  // "a" are split because a hex escape would otherwise take the a as another digit. An X10
  // release, \x23, does not name its button, so the decoder has to remember the presses: after
  // left and right are both down, the first release report gives left and the second gives right.
  const Case cases[] = {
      {"plain letters", "aZ5 ", "97 90 53 32"},
      {"Enter, Tab, Backspace as DEL and as Ctrl-H", "\r\t\x7F\x08", "13 9 8 8"},
      {"Ctrl-Q, Ctrl-S, Ctrl-Z, Ctrl-C stay keys", "\x11\x13\x1A\x03", "17 19 26 3"},
      {"NUL is dropped", std::string("a\0b", 3), "97 98"},
      {"arrows, normal mode", "\x1B[A\x1B[B\x1B[D\x1B[C", "0 72 0 80 0 75 0 77"},
      {"arrows, application mode", "\x1BOA\x1BOB\x1BOD\x1BOC", "0 72 0 80 0 75 0 77"},
      {"Home and End, three spellings", "\x1B[H\x1B[F\x1BOH\x1BOF\x1B[1~\x1B[4~\x1B[7~\x1B[8~",
       "0 71 0 79 0 71 0 79 0 71 0 79 0 71 0 79"},
      {"Insert, Delete, PgUp, PgDn", "\x1B[2~\x1B[3~\x1B[5~\x1B[6~", "0 82 0 83 0 73 0 81"},
      {"F1 to F4 as SS3 and CSI", "\x1BOP\x1BOQ\x1BOR\x1BOS\x1B[11~\x1B[14~", "0 59 0 60 0 61 0 62 0 59 0 62"},
      {"F5 to F10", "\x1B[15~\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~", "0 63 0 64 0 65 0 66 0 67 0 68"},
      {"Linux console F1 and F5", "\x1B[[A\x1B[[E", "0 59 0 63"},
      {"Shift-Tab", "\x1B[Z", "0 15"},
      {"keypad in application mode", "\x1BOM\x1BOp\x1BOy\x1BOk", "13 48 57 43"},
      {"UTF-8 umlauts and sharp s", "\xC3\xA4\xC3\x96\xC3\x9F", "132 153 225"},
      {"box drawing character", "\xE2\x95\x94", "201"},
      {"UTF-8 without a code page byte is dropped", "a\xE2\x82\xAC" "b", "97 98"},
      {"a pasted control glyph does not act as Enter", "\xE2\x99\xAA", ""},
      {"stray continuation bytes are dropped", "\x80\xBF" "a", "97"},
      {"a broken UTF-8 lead is dropped, the next byte kept", "\xC3" "a", "97"},
      {"lone Esc", "\x1B", "27"},
      {"two Escs", "\x1B\x1B", "27 27"},
      {"Esc then a letter", "\x1B" "a", "27 97"},
      {"Esc then a cut-off CSI start", "\x1B[", "27 91"},
      {"unknown CSI sequence dropped whole", "\x1B[99~\x1B[?25hx", "120"},
      {"modified arrow dropped whole", "\x1B[1;5Ax", "120"},
      {"unknown SS3 dropped whole", "\x1BOzx", "120"},
      {"cut-off long sequence dropped", "\x1B[12;3", ""},
      {"runaway parameters dropped", "\x1B[" + std::string(40, '1') + "~x", "120"},
      {"SGR press and release left", "\x1B[<0;40;10M\x1B[<0;40;10m", "press left 40 10 release left 40 10"},
      {"SGR right and middle", "\x1B[<2;1;1M\x1B[<1;80;25m", "press right 1 1 release middle 80 25"},
      {"SGR beyond column 223", "\x1B[<0;300;2M", "press left 300 2"},
      {"SGR with modifier counts", "\x1B[<4;5;6M", "press left 5 6"},
      {"SGR wheel and motion ignored", "\x1B[<64;5;5M\x1B[<32;5;5M\x1B[<35;5;5M", ""},
      {"SGR malformed ignored", "\x1B[<0;5Mx", "120"},
      {"X10 press and release left", "\x1B[M\x20\x48\x2A\x1B[M\x23\x48\x2A", "press left 40 10 release left 40 10"},
      {"X10 right button", "\x1B[M\x22\x21\x21\x1B[M\x23\x21\x21", "press right 1 1 release right 1 1"},
      {"X10 both buttons, one release report",
       "\x1B[M\x20\x25\x25\x1B[M\x22\x25\x25\x1B[M\x23\x25\x25\x1B[M\x23\x25\x25",
       "press left 5 5 press right 5 5 release left 5 5 release right 5 5"},
      {"X10 wheel ignored", "\x1B[M\x60\x25\x25", ""},
      {"keys around a mouse report", "a\x1B[<0;2;3Mb", "97 press left 2 3 98"},
  };
  // Each case gets a fresh decoder, so held bytes or pressed buttons cannot leak from one case
  // into the next.
  for (const Case& c : cases) EXPECT_EQ(decoded(c.bytes), c.events) << c.what;
}

TEST(KeyDecoder, HoldsAnIncompleteSequenceUntilTheEscapeDelay) {
  KeyDecoder decoder;
  EXPECT_EQ(words(decoder.feed("\x1B", 1000)), "");
  ASSERT_TRUE(decoder.expiry_ms());
  EXPECT_DOUBLE_EQ(*decoder.expiry_ms(), 1000 + escape_delay_ms);
  EXPECT_EQ(words(decoder.feed("[", 1005)), "");
  // The cut falls inside a number: the 4 held here and the 0 of the next read must join to column
  // 40. The empty results show that no part is passed on as keys meanwhile.
  EXPECT_EQ(words(decoder.feed("<0;4", 1010)), "");
  EXPECT_EQ(words(decoder.feed("0;10M", 1012)), "press left 40 10");
  // With the report complete nothing is held, so no expiry may remain.
  EXPECT_FALSE(decoder.expiry_ms());
}

TEST(KeyDecoder, SplitsUtf8AcrossReads) {
  KeyDecoder decoder;
  // A UTF-8 lead byte waits for its partner just as an escape sequence does; C3 BC together are ü,
  // byte 129 in code page 437.
  EXPECT_EQ(words(decoder.feed("\xC3", 1000)), "");
  EXPECT_EQ(words(decoder.feed("\xBC", 1001)), "129");
}

TEST(KeyDecoder, EscapeDelayExpiryGivesEscThenKeepsDecoding) {
  KeyDecoder decoder;
  EXPECT_EQ(words(decoder.feed("\x1B", 1000)), "");
  // Expiry gives the held Esc as a key and clears it, so the full arrow sequence that follows
  // decodes to 0 72 without a second 27.
  EXPECT_EQ(words(decoder.expire()), "27");
  EXPECT_FALSE(decoder.expiry_ms());
  EXPECT_EQ(words(decoder.feed("\x1B[A", 2000)), "0 72");
}

}  // namespace
