/*
 * Feeds terminal byte sequences to KeyDecoder and compares the events, written out as short words,
 * with the expected ones. Time is passed in as a number, so nothing here really waits: feed takes
 * bytes with their arrival time, expiry_ms tells when unfinished input is to be settled, and
 * expire settles it. The tables cover what the sequences mean. The tests after them cover how the
 * bytes arrive, in pieces, with gaps or with an end that never comes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_decoder.h"

namespace {

// Events as short words: a key byte as its number, mouse events as
// "press left 40 10", a paste as "paste[its text]".
std::string words(const std::vector<InputEvent>& events) {
  // Indexed by the value of the event's button, so the order must match the enumerators of
  // InputEvent.
  static const char* const buttons[] = {"left", "right", "middle"};
  std::string text;
  for (const InputEvent& event : events) {
    if (!text.empty()) text += ' ';
    if (event.is_key()) {
      text += std::to_string(event.key);
    } else if (event.kind == InputEvent::Kind::paste) {
      text += "paste[" + event.text + "]";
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
  // A fresh decoder for each call keeps one case's unfinished bytes or held mouse buttons out of
  // the next.
  KeyDecoder decoder;
  std::vector<InputEvent> events = decoder.feed(bytes, 1000);
  // expire is called without asking for the deadline. It turns what is still held into events,
  // such as a lone Esc into 27, or drops it, as with a cut-off parameter list.
  for (const InputEvent& event : decoder.expire()) events.push_back(event);
  return words(events);
}

// The bytes are a std::string because some inputs contain a NUL or are put together at run time.
// An empty events string means that nothing may come out.
struct Case {
  const char* what;
  std::string bytes;
  const char* events;
};

// X10 reports add 32 to the button, column and row: 0x20 0x48 0x2A is button 0 at column 40, row
// 10. Their release code 3 names no button, so the decoder has to remember what is held, and with
// two held the releases come out left, then right. SGR reports name the button in the release too,
// and end in M for a press and m for a release.
TEST(KeyDecoder, MapsTerminalBytesToPcKeysAndMouseEvents) {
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
      {"Esc then a key without an Alt code", "\x1B" "!", "27 33"},
      {"Esc then a cut-off CSI start", "\x1B[", "27 91"},
      {"unknown CSI sequence dropped whole", "\x1B[99~\x1B[?25hx", "120"},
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
  for (const Case& c : cases) EXPECT_EQ(decoded(c.bytes), c.events) << c.what;
}

// Shift, Ctrl and Alt in the forms of xterm (a modifier parameter: 2 Shift,
// 3 Alt, 5 Ctrl, 9 Meta) and of the Linux console, as PC scan codes.
TEST(KeyDecoder, MapsModifiedKeysToThePcCodes) {
  const Case cases[] = {
      {"Shift-arrows are the plain arrows", "\x1B[1;2A\x1B[1;2B\x1B[1;2D\x1B[1;2C", "0 72 0 80 0 75 0 77"},
      {"Ctrl-Left, Ctrl-Right, Ctrl-Up, Ctrl-Down", "\x1B[1;5D\x1B[1;5C\x1B[1;5A\x1B[1;5B", "0 115 0 116 0 141 0 145"},
      {"Alt-arrows", "\x1B[1;3A\x1B[1;3D\x1B[1;3C\x1B[1;3B", "0 152 0 155 0 157 0 160"},
      {"Ctrl-Home, Ctrl-End, Ctrl-PgUp, Ctrl-PgDn", "\x1B[1;5H\x1B[1;5F\x1B[5;5~\x1B[6;5~", "0 119 0 117 0 132 0 118"},
      {"Ctrl-Insert, Ctrl-Delete", "\x1B[2;5~\x1B[3;5~", "0 146 0 147"},
      {"Alt-Home, Alt-End, Alt-PgUp, Alt-PgDn, Alt-Insert, Alt-Delete",
       "\x1B[1;3H\x1B[1;3F\x1B[5;3~\x1B[6;3~\x1B[2;3~\x1B[3;3~", "0 151 0 159 0 153 0 161 0 162 0 163"},
      {"Shift-Home, Shift-End, Shift-PgUp, Shift-Insert, Shift-Delete",
       "\x1B[1;2H\x1B[1;2F\x1B[5;2~\x1B[2;2~\x1B[3;2~", "0 71 0 79 0 73 0 82 0 83"},
      {"Ctrl-Shift counts as Ctrl, Meta as Alt", "\x1B[1;6D\x1B[1;9D", "0 115 0 155"},
      {"F11 and F12", "\x1B[23~\x1B[24~", "0 133 0 134"},
      {"F11 and F12 with Shift, Ctrl, Alt", "\x1B[23;2~\x1B[24;2~\x1B[23;5~\x1B[24;5~\x1B[23;3~\x1B[24;3~",
       "0 135 0 136 0 137 0 138 0 139 0 140"},
      {"Shift-F1 to Shift-F4, xterm", "\x1B[1;2P\x1B[1;2Q\x1B[1;2R\x1B[1;2S", "0 84 0 85 0 86 0 87"},
      {"Shift-F5 and Shift-F10, xterm", "\x1B[15;2~\x1B[21;2~", "0 88 0 93"},
      {"Ctrl-F1, Ctrl-F5, Ctrl-F10", "\x1B[1;5P\x1B[15;5~\x1B[21;5~", "0 94 0 98 0 103"},
      {"Alt-F1, Alt-F5, Alt-F10", "\x1B[1;3P\x1B[15;3~\x1B[21;3~", "0 104 0 108 0 113"},
      {"Shift-F1 to Shift-F8, Linux console",
       "\x1B[25~\x1B[26~\x1B[28~\x1B[29~\x1B[31~\x1B[32~\x1B[33~\x1B[34~", "0 84 0 85 0 86 0 87 0 88 0 89 0 90 0 91"},
      {"Alt-letters in both cases", "\x1Bq\x1Bp\x1B" "a\x1BL\x1Bz\x1BM", "0 16 0 25 0 30 0 38 0 44 0 50"},
      {"Alt-digits, Alt-minus, Alt-equals", "\x1B" "1" "\x1B" "9" "\x1B" "0" "\x1B-\x1B=", "0 120 0 128 0 129 0 130 0 131"},
      {"a number with a modifier that names no key", "\x1B[99;5~\x1B[5;5Ax", "120"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.bytes), c.events) << c.what;
}

// However the bytes are split into reads, the same events come out.
TEST(KeyDecoder, EventsDoNotDependOnHowTheBytesArrive) {
  const std::string inputs[] = {
      "\x1B[" + std::string(40, '1') + "~x",
      "\x1B[" + std::string(30, '1') + "~x\x1B[" + std::string(29, '2') + "~y",
      "\x1B[" + std::string(60, ';') + "\x01z",
      "\x1BO" + std::string(35, '5') + "Ax",
      "a\x1B[1;5D\xC3\xA4\x1B[<0;40;10M\x1B" "b\x1B[M\x20\x48\x2A\x1B[[A",
  };
  for (const std::string& bytes : inputs) {
    const std::string whole = decoded(bytes);
    for (std::size_t chunk = 1; chunk < 40; ++chunk) {
      KeyDecoder decoder;
      std::vector<InputEvent> events;
      // All pieces carry the same time, so no delay can run out between them and the split is the
      // only difference from the whole input.
      for (std::size_t at = 0; at < bytes.size(); at += chunk)
        for (const InputEvent& event : decoder.feed(bytes.substr(at, chunk), 1000)) events.push_back(event);
      for (const InputEvent& event : decoder.expire()) events.push_back(event);
      EXPECT_EQ(words(events), whole) << "chunks of " << chunk << " bytes";
    }
  }
  // Equal results could still be equally wrong, so two are pinned down. The overlong parameters
  // vanish together with their final ~, leaving x.
  EXPECT_EQ(decoded(inputs[0]), "120");
  // A control byte ends an overlong sequence and counts as a key itself: 1, then z.
  EXPECT_EQ(decoded(inputs[2]), "1 122");
}

TEST(KeyDecoder, HoldsAnIncompleteSequenceUntilTheEscapeDelay) {
  KeyDecoder decoder;
  // An Esc alone may be the key or the start of a sequence, so nothing comes out yet and a
  // deadline is set from its arrival time.
  EXPECT_EQ(words(decoder.feed("\x1B", 1000)), "");
  ASSERT_TRUE(decoder.expiry_ms());
  EXPECT_DOUBLE_EQ(*decoder.expiry_ms(), 1000 + default_escape_delay_ms);
  EXPECT_EQ(words(decoder.feed("[", 1005)), "");
  EXPECT_EQ(words(decoder.feed("<0;4", 1010)), "");
  // The final M completes the report; only now does an event appear, and with nothing held there
  // is no deadline any more.
  EXPECT_EQ(words(decoder.feed("0;10M", 1012)), "press left 40 10");
  EXPECT_FALSE(decoder.expiry_ms());
}

TEST(KeyDecoder, SplitsUtf8AcrossReads) {
  KeyDecoder decoder;
  // 0xC3 opens a two-byte character and is held without an event. With 0xBC it makes ü, byte 129
  // of the code page.
  EXPECT_EQ(words(decoder.feed("\xC3", 1000)), "");
  EXPECT_EQ(words(decoder.feed("\xBC", 1001)), "129");
}

// Settling the Esc must leave the decoder in its starting state: no deadline remains, and the next
// Esc opens an arrow key instead of pairing with the old one.
TEST(KeyDecoder, EscapeDelayExpiryGivesEscThenKeepsDecoding) {
  KeyDecoder decoder;
  EXPECT_EQ(words(decoder.feed("\x1B", 1000)), "");
  EXPECT_EQ(words(decoder.expire()), "27");
  EXPECT_FALSE(decoder.expiry_ms());
  EXPECT_EQ(words(decoder.feed("\x1B[A", 2000)), "0 72");
}

// Between the marks, CR, LF and the pair CR LF each become one newline, while Esc, Ctrl-C and DEL
// are left out and cause no key. Of a pasted arrow sequence "[B" therefore remains as text.
TEST(KeyDecoder, APasteIsOneEventOfItsText) {
  const Case cases[] = {
      {"lines, each break one '\\n'", "\x1B[200~CQ CQ\rDE DL1ABC\r\nPSE K\n\x1B[201~", "paste[CQ CQ\nDE DL1ABC\nPSE K\n]"},
      {"keys around it stay keys", "a\x1B[200~w\rq\x1B[201~\r", "97 paste[w\nq] 13"},
      {"escape sequences in it are text", "\x1B[200~\x1B[B\x03x\x7F\x1B[201~", "paste[[Bx]"},
      {"UTF-8 as code page 437, the rest left out", "\x1B[200~\xC3\xA4\xE2\x82\xAC\xC3\x9F\x1B[201~", "paste[\x84\xE1]"},
      {"an empty paste is none", "\x1B[200~\x1B[201~x", "120"},
      {"an end mark outside a paste names no key", "\x1B[201~x", "120"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.bytes), c.events) << c.what;
}

TEST(KeyDecoder, APasteDoesNotDependOnHowItsBytesArrive) {
  // The paste holds what a split could upset: a false start of the end mark, a CR LF pair, a
  // two-byte character and an Esc right before the real mark. The false start has to come back as
  // the text "[20c" without its Esc.
  const std::string bytes = "x\x1B[200~ab\x1B[20c\r\n\xC3\xBC\x1B\x1B[201~\x1B[A";
  const std::string whole = decoded(bytes);
  EXPECT_EQ(whole, "120 paste[ab[20c\n\x81] 0 72");
  // Chunks stay shorter than the whole input, so each size splits it at least once.
  for (std::size_t chunk = 1; chunk < bytes.size(); ++chunk) {
    KeyDecoder decoder;
    std::vector<InputEvent> events;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
      for (const InputEvent& event : decoder.feed(bytes.substr(at, chunk), 1000)) events.push_back(event);
    EXPECT_EQ(words(events), whole) << "chunks of " << chunk << " bytes";
  }
}

// A paste whose end mark is lost ends after a second of silence; what
// comes later is keys again. A long one keeps its first bytes.
TEST(KeyDecoder, APasteWithoutItsEndEndsAfterSilence) {
  KeyDecoder decoder;
  EXPECT_EQ(words(decoder.feed("\x1B[200~abc", 1000)), "");
  // The piece ends inside a possible end mark. It is held back, and when the paste expires it is
  // dropped, so the text is "abcdef".
  EXPECT_EQ(words(decoder.feed("def\x1B[20", 1500)), "");
  ASSERT_TRUE(decoder.expiry_ms());
  // The silence counts from the latest bytes, at 1500 and not 1000, so a slow paste that keeps
  // coming is not cut.
  EXPECT_DOUBLE_EQ(*decoder.expiry_ms(), 1500 + paste_silence_ms);
  EXPECT_EQ(words(decoder.expire()), "paste[abcdef]");
  EXPECT_EQ(words(decoder.feed("w", 3000)), "119");

  // The end mark must still be recognised behind the bytes beyond the limit. Otherwise the paste
  // would stay open, or its surplus would come out as keys.
  const std::string long_paste = "\x1B[200~" + std::string(paste_limit + 100, 'k') + "\x1B[201~";
  const std::vector<InputEvent> events = decoder.feed(long_paste, 4000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, std::string(paste_limit, 'k'));
}

// Only a plain whole number counts. Zero is a valid delay and not the same as unset, while an
// empty, negative or exponent value, or one with a unit, falls back to the default.
TEST(KeyDecoder, EscapeDelayComesFromEscdelayAsNcursesReadsIt) {
  const struct {
    const char* value;
    double delay_ms;
  } cases[] = {
      {nullptr, default_escape_delay_ms}, {"", default_escape_delay_ms}, {"250", 250}, {"0", 0}, {"25", 25},
      {"-5", default_escape_delay_ms},   {"10ms", default_escape_delay_ms}, {"1e3", default_escape_delay_ms},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(escape_delay_from(c.value), c.delay_ms) << (c.value ? c.value : "unset");
}

// Esc, then "[B" some time later, as a slow link delivers an arrow key: the
// arrow while the rest comes within the delay, else the three keys.
TEST(KeyDecoder, ASplitArrowKeyIsOneKeyWithinTheEscapeDelay) {
  // Gaps of 90 and 110 ms enclose the default delay from both sides; the other rows do the same
  // for delays set by the variable. With a delay of 0 a gap of 1 ms is already too long.
  const struct {
    const char* escdelay;
    double gap_ms;
    const char* events;
  } cases[] = {
      {nullptr, 30, "0 80"},   {nullptr, 90, "0 80"},     {nullptr, 110, "27 91 66"}, {"25", 10, "0 80"},
      {"25", 30, "27 91 66"}, {"300", 250, "0 80"},      {"300", 310, "27 91 66"},   {"0", 1, "27 91 66"},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder(escape_delay_from(c.escdelay));
    std::vector<InputEvent> events = decoder.feed("\x1B", 1000);
    // The order matters: the deadline is compared with this time before the rest is fed. With a
    // delay of 25 and a gap of 30, the Esc is settled at 1025, before 1030, so "[B" then arrives
    // as the two plain keys 91 and 66.
    const double arrives = 1000 + c.gap_ms;
    // The input source settles the Esc once its delay has run out with nothing more.
    if (decoder.expiry_ms() && *decoder.expiry_ms() <= arrives)
      for (const InputEvent& event : decoder.expire()) events.push_back(event);
    for (const InputEvent& event : decoder.feed("[B", arrives)) events.push_back(event);
    EXPECT_EQ(words(events), c.events) << (c.escdelay ? c.escdelay : "unset") << " after " << c.gap_ms << " ms";
  }
}
}  // namespace
