/*
 * Runs the whole program on the headless back end, whose virtual clock lets 89 seconds of waits
 * pass at once. A typical test writes tastel.txt into a fresh directory, scripts the keys for the
 * intro and the prompt, runs tastel_main, and then looks at the snapshot of a given moment, the
 * finished image, or the report and exit code. The program is given no path, so the current
 * directory decides which files it sees. Expected screens are spelled out row by row as CP437
 * bytes and attributes; expected images are built from slot number, bit weight and unit offset.
 */
#include "tastel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "file_size_signal.h"
#include "headless.h"
#include "morse.h"
#include "texts.h"
#include "tmux_session.h"
#include "unprivileged.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

// The intro key at 10 ms and the answer at 20 ms, so that the intro and the
// prompt are each presented while the program waits for its key.
constexpr double answered_ms = 20;
// The listing appears at the moment of the answer, as reading the file takes no virtual time; it
// then stands for 1000 ms before the first bit screen.
constexpr double listing_ms = answered_ms;
constexpr double first_bit_screen_ms = listing_ms + 1000;
// Eight texts of 500 ms and the bank message of 1500 ms: 5500 ms.
constexpr double bank_ms = 8 * 500 + 1500;

// Timed keys fix the moments: intro at 0, prompt at 10, listing at 20, first bit screen at 1020. A
// test that queues both keys without a time sees its bit screens 20 ms earlier.
HeadlessBackend answering(const char* answer = "n") {
  HeadlessBackend backend;
  backend.at(10).keys("\r").at(answered_ms).keys(answer);
  return backend;
}

// Comparing doubles for equality works because the times are sums of whole milliseconds. The
// result refers to a screen held by the backend, which must outlive it. If several snapshots share
// a time, the first is taken.
const Screen& screen_at(const HeadlessBackend& backend, double ms) {
  for (const Snapshot& snapshot : backend.snapshots())
    if (snapshot.at_ms == ms) return snapshot.screen;
  throw std::runtime_error("nothing presented at " + std::to_string(ms) + " ms");
}

// The bit screen of (bank, bit) as it stands during its 500 ms wait.
const Screen& bit_screen(const HeadlessBackend& backend, int bank, int bit) {
  // Bank 1 bit 0 is looked up at 1020 + 5500 = 6520 ms, bank 15 bit 7 at 1020 + 82500 + 3500 =
  // 87020 ms. The sum holds for runs scripted with answering(), not for keys queued at 0 ms.
  return screen_at(backend, first_bit_screen_ms + bank * bank_ms + bit * 500);
}

std::string padded(std::string cp437_bytes) {
  // One byte stands for one cell, so UTF-8 text must go through cp437 first; an umlaut would
  // otherwise count as two columns.
  cp437_bytes.resize(screen_columns, ' ');
  return cp437_bytes;
}

// Attributes of a row as hex: `fill` everywhere, `attr` from column `from`
// for `count` cells.
std::string attrs(const std::string& fill, std::vector<std::tuple<int, int, std::string>> runs = {}) {
  std::vector<std::string> cells(screen_columns, fill);
  // Runs are laid on in order, so a later one wins where two overlap; the intro relies on this to
  // put white text inside the red run of its frame. Columns count from 1, hence the - 1.
  for (const auto& [from, count, attr] : runs)
    for (int column = from; column < from + count; ++column) cells[static_cast<std::size_t>(column - 1)] = attr;
  std::string hex;
  for (const std::string& cell : cells) hex += cell;
  return hex;
}

std::string repeated(const char* utf8, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += cp437(utf8);
  return bytes;
}

// Compares the full grid and not just the named rows: a row missing from rows must be blank, and
// one missing from row_attrs must have blank_attr in each cell. Stray output elsewhere on the
// screen thus fails the test, and the trace shows the real screen.
void expect_screen(const Screen& screen, const std::map<int, std::string>& rows,
                   const std::map<int, std::string>& row_attrs, const std::string& blank_attr) {
  for (int row = 1; row <= screen_rows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row) + "\n" + screen_dump(screen));
    const auto text = rows.find(row);
    EXPECT_EQ(row_bytes(screen, row), padded(text == rows.end() ? "" : text->second));
    const auto attr = row_attrs.find(row);
    EXPECT_EQ(row_attr_hex(screen, row), attr == row_attrs.end() ? attrs(blank_attr) : attr->second);
  }
}

int run_tastel(HeadlessBackend& backend) { return run_program(backend, tastel_main); }

std::string numbered_line(int n) { return "Zeile " + std::to_string(n); }

std::vector<std::string> numbered_texts(int count) {
  std::vector<std::string> texts;
  for (int n = 1; n <= count; ++n) texts.push_back(numbered_line(n));
  return texts;
}

TEST(TastelScreens, IntroBoxWithShadowAndTexts) {
  WorkDir dir;
  write_file(dir / "tastel.txt", text_file_of(empty_texts()));
  HeadlessBackend backend = answering();
  ASSERT_EQ(run_tastel(backend), 0);
  // The intro is presented at time 0, while the program waits for the key that comes at 10 ms.
  const Screen& intro = screen_at(backend, 0);

  const std::map<int, std::string> texts = {
      {4, " Binärcode-Generator für   *** TASTEL *** die Speichermorsetaste   "},
      {7, " Dieses  Programm  dient  zum  Erzeugen  von  Binärcode  für  eine "},
      {8, " Speichermorsetaste.  Als  Eingabefile  wird  TASTEL.TXT erwartet. "},
      {9, " Diese File muss sich in dem Verzeichnis befinden, aus dem TASTEL  "},
      {10, " aufgerufen wurde. Es wird  das  File  TASTEL.DAT  erzeugt.  Diese "},
      {11, " können dann in ein EPROM geschrieben werden (27C512).             "},
      {13, " Das Textfile kann entweder mit einem Editor oder mit dem Programm "},
      {14, " SILBE.EXE erzeugt werden.  Es  muss insgesamt 128 Zeilen Text ent- "},
      {15, " halten, die durch <CR> getrennt sind.                              "},
      {18, " Gegen SASE ist das Schaltbild für den Speicher zu erhalten bei:   "},
      {20, " Der Herausgeber dieses Programms, Anschrift siehe Begleitheft.    "},
      {22, " weiter mit <RETURN>  "},
  };
  std::map<int, std::string> rows, row_attrs;
  // The frame reaches from column 4 to 75: a corner, 70 bars and a corner. The top row has no
  // shadow, so its coloured run is 72 cells and not 73.
  rows[3] = "   " + cp437("╔") + repeated("═", 70) + cp437("╗");
  row_attrs[3] = attrs("07", {{4, 72, "0C"}});
  for (int row = 4; row <= 22; ++row) {
    std::string line = "   " + cp437("║") + std::string(70, ' ') + cp437("║▐");
    std::vector<std::tuple<int, int, std::string>> runs{{4, 73, "0C"}};
    if (auto text = texts.find(row); text != texts.end()) {
      const std::string bytes = cp437(text->second);
      // Index 5 is column 6, one cell inside the frame. Replacing as many cells as the text has
      // keeps the right edge and the shadow in place; this needs the CP437 length, in which an
      // umlaut is one byte.
      line.replace(5, bytes.size(), bytes);
      runs.emplace_back(6, static_cast<int>(bytes.size()), "0F");
    }
    rows[row] = line;
    row_attrs[row] = attrs("07", runs);
  }
  rows[23] = "   " + cp437("╚") + repeated("═", 70) + cp437("╝▐");
  row_attrs[23] = attrs("07", {{4, 73, "0C"}});
  // The lower shadow starts at column 5, one to the right of the frame. Column 4 is blank but
  // still has the frame's colour, so the attribute run begins there.
  rows[24] = "    " + repeated("▀", 72);
  row_attrs[24] = attrs("07", {{4, 73, "0C"}});
  expect_screen(intro, rows, row_attrs, "07");
  // The text starts at index 5 and has 27 characters before the title: 5 + 27 = 32.
  EXPECT_EQ(row_bytes(intro, 4).substr(32, 14), "*** TASTEL ***");
  EXPECT_EQ(intro.attr(), 0x07) << "light grey after the intro";
}

// The answer is read off the image: with "EE" in slot 1 the second E starts at 5 + 4 = 9 without
// the letter gap and at 5 + 5 = 10 with it. The counter must agree, 13 or 15.
TEST(TastelScreens, AnyKeyEndsTheIntroAndOnlyJTurnsTheLetterGapOn) {
  struct AnswerCase {
    const char* name;
    bool extended_intro_key;
    std::string answer;
    bool extended_answer;
    bool letter_gap;
  };
  const AnswerCase cases[] = {
      {"j", false, "j", false, true},
      {"J", false, "J", false, true},
      {"n", false, "n", false, false},
      {"N", false, "N", false, false},
      {"Enter", false, "\r", false, false},
      {"Escape", false, "\x1b", false, false},
      {"extended answer", false, "", true, false},
      {"function key at the intro", true, "j", false, true},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    auto texts = empty_texts();
    texts[0] = "EE";
    write_file(dir / "tastel.txt", text_file_of(texts));
    HeadlessBackend backend;
    if (c.extended_intro_key) {
      backend.extended(scan::f1);
    } else {
      // The keys carry no time, so both are taken at 0 ms and the first bit screen stands at 1000
      // instead of 1020.
      backend.keys("x");
    }
    if (c.extended_answer) {
      backend.extended(scan::up);
    } else {
      backend.keys(c.answer);
    }
    ASSERT_EQ(run_tastel(backend), 0);
    const std::string image = read_file(dir / "tastel.dat");
    EXPECT_EQ(image[5], 1);
    EXPECT_EQ(image[c.letter_gap ? 10 : 9], 1);
    EXPECT_EQ(row_text(screen_at(backend, 1000), 23).substr(0, 16),
              c.letter_gap ? "Speicher 15/4095" : "Speicher 13/4095");
  }
}

TEST(TastelScreens, LetterGapPrompt) {
  WorkDir dir;
  write_file(dir / "tastel.txt", text_file_of(empty_texts()));
  HeadlessBackend backend = answering("j");
  ASSERT_EQ(run_tastel(backend), 0);
  // The intro key came at 10 ms and the answer comes at 20, so this snapshot shows the prompt
  // still waiting. The prompt ends its line, which leaves the cursor at the start of row 2.
  const Screen& prompt = screen_at(backend, 10);
  expect_screen(prompt, {{1, cp437("Verlängerte Pausen zwischen den Buchstaben (3 Punkte statt 4) ? [J/N]")}}, {},
                "07");
  EXPECT_EQ(prompt.column(), 1);
  EXPECT_EQ(prompt.row(), 2);
}

TEST(TastelScreens, TheTextsScrollByInLightGrey) {
  for (const std::string line_end : {"\r", "\r\n"}) {
    SCOPED_TRACE(line_end.size());
    WorkDir dir;
    write_file(dir / "tastel.txt", text_file_of(numbered_texts(slot_count), line_end));
    HeadlessBackend backend = answering();
    ASSERT_EQ(run_tastel(backend), 0);
    std::map<int, std::string> rows;
    // The last text stands on row 24 and the cursor below it on row 25. With "\r" alone a text
    // takes one row, so row 1 holds text 105. With "\r\n" it takes two: row 22 holds text 127, row
    // 2 holds 117, and the odd rows are blank.
    if (line_end == "\r") {
      for (int row = 1; row <= 24; ++row) rows[row] = numbered_line(104 + row);
    } else {
      // Each line but the first starts with its line feed: one row down.
      for (int row = 24; row >= 2; row -= 2) rows[row] = numbered_line(128 - (24 - row) / 2);
    }
    const Screen& listing = screen_at(backend, listing_ms);
    expect_screen(listing, rows, {}, "07");
    EXPECT_EQ(listing.row(), 25);
    EXPECT_EQ(listing.column(), 1);
  }
}

// The attribute of the blank cells shows which colour was in force when the screen was cleared.
// Where a text has that same colour no run is listed for it, as with the green echo on bit 1. The
// counters follow from the patterns: "CQ" has 14 + 16 units, 5 + 30 = 35, and "TEST" has 6 + 4 + 8
// + 6, 5 + 24 = 29.
TEST(TastelScreens, BitScreensHeadingTextEchoAndCounter) {
  WorkDir dir;
  auto texts = empty_texts();
  texts[0] = "CQ";
  texts[1] = "E";
  // Index 8 is slot 9, the first text of bank 1.
  texts[8] = "TEST";
  write_file(dir / "tastel.txt", text_file_of(texts));
  HeadlessBackend backend = answering();
  ASSERT_EQ(run_tastel(backend), 0);

  // The first bit screen: cleared and headed in light grey.
  expect_screen(
      bit_screen(backend, 0, 0), {{1, "Bank #0 Bit #0"}, {2, "CQ"}, {3, "CQ"}, {23, "Speicher 35/4095"}},
      {{2, attrs("07", {{1, 2, "0F"}})}, {3, attrs("07", {{1, 2, "02"}})}, {23, attrs("07", {{1, 16, "02"}})}}, "07");
  // Drawing the counter on row 23 must not move the cursor: it is still behind the two echoed
  // characters.
  EXPECT_EQ(bit_screen(backend, 0, 0).column(), 3);
  EXPECT_EQ(bit_screen(backend, 0, 0).row(), 3);
  // Bits 1..7: green, the colour the echo left.
  expect_screen(bit_screen(backend, 0, 1), {{1, "Bank #0 Bit #1"}, {2, "E"}, {3, "E"}, {23, "Speicher 9/4095"}},
                {{2, attrs("02", {{1, 1, "0F"}})}}, "02");
  // An empty text: no echo and no counter line.
  expect_screen(bit_screen(backend, 0, 2), {{1, "Bank #0 Bit #2"}}, {}, "02");
  // Bit 0 of banks 1..15: white, the colour left before the bank was written.
  expect_screen(bit_screen(backend, 1, 0), {{1, "Bank #1 Bit #0"}, {2, "TEST"}, {3, "TEST"}, {23, "Speicher 29/4095"}},
                {{3, attrs("0F", {{1, 4, "02"}})}, {23, attrs("0F", {{1, 16, "02"}})}}, "0F");
  expect_screen(bit_screen(backend, 15, 7), {{1, "Bank #15 Bit #7"}}, {}, "02");
}

TEST(TastelScreens, BankMessageInRedTwoRowsBelowTheEcho) {
  WorkDir dir;
  auto texts = empty_texts();
  texts[7] = "SOS";
  write_file(dir / "tastel.txt", text_file_of(texts));
  HeadlessBackend backend = answering();
  ASSERT_EQ(run_tastel(backend), 0);
  for (int bank : {0, 15}) {
    SCOPED_TRACE(bank);
    // 4000 ms after a bank's first screen its eight waits of 500 ms are over and the message has
    // begun its 1500 ms.
    const Screen& message = screen_at(backend, first_bit_screen_ms + bank * bank_ms + 4000);
    const std::string text = "Umwandeln der Daten in Hex-Format und speichern!";
    const std::string heading = "Bank #" + std::to_string(bank) + " Bit #7";
    // Bank 0 echoes "SOS" on row 3, while bank 15 has no text for bit 7. The message is on row 5
    // in both cases, so its place does not depend on an echo.
    if (bank == 0) {
      expect_screen(message, {{1, heading}, {2, "SOS"}, {3, "SOS"}, {5, text}, {23, "Speicher 35/4095"}},
                    {{2, attrs("02", {{1, 3, "0F"}})}, {5, attrs("02", {{1, 48, "04"}})}}, "02");
    } else {
      expect_screen(message, {{1, heading}, {5, text}}, {{5, attrs("02", {{1, 48, "04"}})}}, "02");
    }
    EXPECT_EQ(message.row(), 6);
  }
}

TEST(TastelScreens, FinalScreenAfterExactly89SecondsOfWaits) {
  WorkDir dir;
  write_file(dir / "tastel.txt", text_file_of(numbered_texts(slot_count)));
  HeadlessBackend backend;
  backend.keys("\rn");
  ASSERT_EQ(run_tastel(backend), 0);
  // Both keys are ready at 0 ms, so the clock holds the program's own waits alone: 1000 + 64000 +
  // 24000 = 89000 ms.
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 1000 + 128 * 500 + 16 * 1500);
  EXPECT_TRUE(backend.closed());
  EXPECT_EQ(backend.report(), "");
  const Screen& final_screen = backend.snapshots().back().screen;
  const std::string credit = cp437("TASTEL - Binärcode für die Speichermorsetaste, 16 Bänke zu 8 Texten.");
  expect_screen(final_screen,
                {{10, "   Daten in File TASTEL.DAT abgelegt. Fertig zum EPROM brennen."}, {12, "   " + credit}},
                {{12, attrs("0F", {{4, static_cast<int>(credit.size()), "0C"}})}}, "0F");
  // The credit is light red, but white is in force again at the end. No line end follows it, so
  // the cursor stays on row 12 right behind its last character.
  EXPECT_EQ(final_screen.attr(), 0x0F);
  EXPECT_EQ(final_screen.row(), 12);
  EXPECT_EQ(final_screen.column(), 4 + static_cast<int>(credit.size()));
}

TEST(TastelScreens, EscapeSequencesInATextStayBytesOnTheGrid) {
  WorkDir dir;
  auto texts = empty_texts();
  texts[0] = "\x1b[2J\x1b[31mROT\x1b]0;titel\x1b\\";
  write_file(dir / "tastel.txt", text_file_of(texts));
  HeadlessBackend backend = answering();
  ASSERT_EQ(run_tastel(backend), 0);
  const Screen& screen = bit_screen(backend, 0, 0);
  // The bytes stand in the cells one for one, in the text row and in the echo: nothing was
  // cleared, recoloured or taken as a window title.
  EXPECT_EQ(row_bytes(screen, 2), padded(texts[0]));
  EXPECT_EQ(row_bytes(screen, 3), padded(texts[0]));
  // Only the bytes of the Morse table count: 2 J 3 1 m R O T 0 t i t e l.
  EXPECT_EQ(row_text(screen, 23), padded("Speicher 171/4095"));
}

// The image of a run: bank b at offset b x 4096, bit t of each byte = slot
// b x 8 + t + 1.
std::string image_of(const std::vector<std::string>& texts, const char* answer = "n") {
  // The reference run gets a directory of its own, so a caller can compare the images of two
  // inputs without working out their units by hand.
  WorkDir dir;
  write_file(dir / "tastel.txt", text_file_of(texts));
  HeadlessBackend backend;
  backend.keys(std::string("\r") + answer);
  EXPECT_EQ(run_tastel(backend), 0);
  return read_file(dir / "tastel.dat");
}

// A slot's place follows from slot - 1: divided by 8 it gives the bank, and the remainder is the
// bit. Slot 44 is 43 = 5 x 8 + 3, so byte 5 x 4096 + 5 has the value 8; slot 128 is 127 = 15 x 8 +
// 7, so its byte has the value 128.
TEST(TastelImage, LayoutOfBanksBitsAndUnits) {
  struct LayoutCase {
    const char* name;
    std::map<int, std::string> texts;  // by slot number
    const char* answer;
    std::map<std::size_t, int> bytes;  // every non-zero byte
  };
  const LayoutCase cases[] = {
      {"all empty", {}, "n", {}},
      {"slot 44 is bank 5 bit 3", {{44, "E"}}, "n", {{5 * 4096 + 5, 8}}},
      {"bits 0 and 7 at one unit", {{1, "E"}, {8, "E"}}, "n", {{5, 129}}},
      {"slot 128 is bank 15 bit 7", {{128, "e"}}, "n", {{15 * 4096 + 5, 128}}},
      {"letter gap", {{9, "EE"}}, "j", {{4096 + 5, 1}, {4096 + 10, 1}}},
      {"no letter gap", {{9, "EE"}}, "n", {{4096 + 5, 1}, {4096 + 9, 1}}},
      {"only characters without units", {{3, cp437("äöü\n\x1a")}}, "n", {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto texts = empty_texts();
    for (const auto& [slot, text] : c.texts) texts[static_cast<std::size_t>(slot - 1)] = text;
    // Comparing with a full image of zeros also catches units set where none belong and a file of
    // the wrong size.
    std::string expected(image_size, '\0');
    for (const auto& [offset, value] : c.bytes) expected[offset] = static_cast<char>(value);
    EXPECT_EQ(image_of(texts, c.answer), expected);
  }
}

// With the same text in every slot the eight bits of a byte agree, so a byte is 255 or 0. The 255
// zeros do not fit: after 5 + 185 x 22 = 4075 units, or 5 + 177 x 23 = 4076 with the letter gap,
// silence follows up to unit 4095.
TEST(TastelImage, FullBanksKeepUnits0To4And4095KeyUp) {
  for (const char* answer : {"n", "j"}) {
    SCOPED_TRACE(answer);
    const bool letter_gap = answer[0] == 'j';
    const std::string image = image_of(std::vector<std::string>(slot_count, std::string(255, '0')), answer);
    ASSERT_EQ(image.size(), image_size);
    const std::string zero(morse_pattern('0', letter_gap).text());
    const int fitting = letter_gap ? 177 : 185;
    const std::size_t period = zero.size();
    const int end = 5 + fitting * static_cast<int>(period);
    for (int bank = 0; bank < 16; ++bank) {
      for (int unit = 0; unit < 4096; ++unit) {
        const bool down = unit >= 5 && unit < end && zero[static_cast<std::size_t>(unit - 5) % period] == '1';
        ASSERT_EQ(static_cast<std::uint8_t>(image[static_cast<std::size_t>(bank * 4096 + unit)]), down ? 255 : 0)
            << "bank " << bank << " unit " << unit;
      }
    }
  }
}

TEST(TastelImage, EveryByteValueIsReadAndOnlyTableCharactersMakeUnits) {
  std::string all_bytes, table_only;
  for (int byte = 0; byte < 256; ++byte) {
    // A carriage return ends a text and so cannot be part of one; the other 255 values exactly
    // fill the 255 places of a text.
    if (byte == '\r') continue;
    all_bytes += static_cast<char>(byte);
    if (morse_pattern(static_cast<std::uint8_t>(byte), false).length > 0) table_only += static_cast<char>(byte);
  }
  ASSERT_EQ(all_bytes.size(), 255u);
  auto texts = empty_texts();
  texts[20] = all_bytes;
  const std::string image = image_of(texts);
  texts[20] = table_only;
  // Bytes without a pattern must neither take up units nor end the text, so leaving them out
  // changes nothing.
  EXPECT_EQ(image, image_of(texts));
  // Two images without a single unit would be equal as well, so this makes sure that something was
  // encoded.
  EXPECT_NE(image, std::string(image_size, '\0'));
}

TEST(TastelImage, CarriageReturnAndLineFeedGiveTheSameMorse) {
  auto texts = empty_texts();
  for (int slot = 1; slot <= slot_count; ++slot)
    texts[static_cast<std::size_t>(slot - 1)] = "CQ DE " + std::to_string(slot);
  // At full length the additional line feed costs a character, which is the one place where the
  // two images differ.
  texts[1] = std::string(255, 'E');
  WorkDir dir;
  write_file(dir / "tastel.txt", text_file_of(texts, "\r\n"));
  HeadlessBackend backend;
  backend.keys("\rn");
  ASSERT_EQ(run_tastel(backend), 0);
  // An E takes 4 units, so the 255th starts at 5 + 254 x 4 = 1021. Slot 2 is bit 1 with weight 2;
  // clearing that bit alone leaves the other seven slots in the byte as they are.
  std::string expected = image_of(texts);
  // Slot 2's leading line feed takes one of its 255 places: its last E goes.
  expected[5 + 254 * 4] = static_cast<char>(expected[5 + 254 * 4] & ~2);
  EXPECT_EQ(read_file(dir / "tastel.dat"), expected);
}

TEST(TastelImage, LinesAfterThe128thAreIgnored) {
  const auto texts = numbered_texts(slot_count);
  WorkDir dir;
  // More lines, a 0x1A byte and a last piece without a carriage return follow the 128th text; none
  // of them may cause an error or reach the image.
  write_file(dir / "tastel.txt", text_file_of(texts) + text_file_of({"MEHR", "NOCH MEHR"}) + "\n\x1a" + "REST");
  HeadlessBackend backend;
  backend.keys("\rn");
  ASSERT_EQ(run_tastel(backend), 0);
  EXPECT_EQ(read_file(dir / "tastel.dat"), image_of(texts));
}

TEST(TastelFiles, ACompleteRunReplacesTheEarlierImageAndKeepsItsPermissions) {
  WorkDir dir;
  write_file(dir / "tastel.dat", earlier_image());
  // The relative path works because WorkDir has made its directory the current one. The mode is
  // set on the earlier image so that the new one can be seen to take it over.
  chmod("tastel.dat", 0640);
  write_file(dir / "tastel.txt", text_file_of(empty_texts()));
  HeadlessBackend backend;
  backend.keys("\rn");
  ASSERT_EQ(run_tastel(backend), 0);
  EXPECT_EQ(read_file(dir / "tastel.dat"), std::string(image_size, '\0'));
  EXPECT_EQ(fs::status(dir / "tastel.dat").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
}

struct FailureCase {
  const char* name;
  void (*prepare)(const WorkDir&);
  double stop_ms;  // a stop request (a signal) then; 0 for none
  int code;
  std::string report;
  std::vector<std::string> names;  // the directory afterwards
};

// The code tells the stage: 103 for a text file that cannot be opened, here also a link that
// points to itself, 100 for one that ends before 128 carriage returns, 105 for a refused image.
// The X after 127 lines has no carriage return and does not count as a line. The stop at 88999 ms
// comes 1 ms before the last wait ends, so the earlier image must stay in place until then.
TEST(TastelFiles, EveryFailureLeavesTheEarlierImageUntouched) {
  const FailureCase cases[] = {
      {"no text file", [](const WorkDir&) {}, 0, 103, "Runtime error 103 at open_text_file.", {"tastel.dat"}},
      {"a directory named tastel.txt",
       [](const WorkDir& d) { fs::create_directory(d / "tastel.txt"); },
       0,
       103,
       "Runtime error 103 at open_text_file.",
       {"tastel.dat", "tastel.txt"}},
      {"a text file the system refuses",
       [](const WorkDir& d) { fs::create_symlink("tastel.txt", d / "tastel.txt"); },
       0,
       103,
       "Runtime error 103 at open_text_file.",
       {"tastel.dat", "tastel.txt"}},
      {"an endless device named tastel.txt",
       [](const WorkDir& d) { fs::create_symlink("/dev/zero", d / "tastel.txt"); },
       0,
       103,
       "Runtime error 103 at open_text_file.",
       {"tastel.dat", "tastel.txt"}},
      {"127 lines",
       [](const WorkDir& d) { write_file(d / "tastel.txt", text_file_of(numbered_texts(127)) + "X"); },
       0,
       100,
       "Runtime error 100 at read_text_file.",
       {"tastel.dat", "tastel.txt"}},
      {"an empty text file",
       [](const WorkDir& d) { write_file(d / "tastel.txt", ""); },
       0,
       100,
       "Runtime error 100 at read_text_file.",
       {"tastel.dat", "tastel.txt"}},
      {"Ctrl-Break while converting",
       [](const WorkDir& d) { write_file(d / "tastel.txt", text_file_of(numbered_texts(slot_count))); },
       30000,
       255,
       "",
       {"tastel.dat", "tastel.txt"}},
      {"Ctrl-Break during the last bank message",
       [](const WorkDir& d) { write_file(d / "tastel.txt", text_file_of(numbered_texts(slot_count))); },
       1000 + 128 * 500 + 16 * 1500 - 1,
       255,
       "",
       {"tastel.dat", "tastel.txt"}},
      {"SIGTERM while converting",
       [](const WorkDir& d) { write_file(d / "tastel.txt", text_file_of(numbered_texts(slot_count))); },
       50000,
       128 + SIGTERM,
       "",
       {"tastel.dat", "tastel.txt"}},
      {"a read-only image",
       [](const WorkDir& d) {
         write_file(d / "tastel.txt", text_file_of(empty_texts()));
         // The directory stays writable, so the file system would still allow a rename over the
         // image; the run must respect the mode of the file itself.
         chmod((d / "tastel.dat").c_str(), 0444);
       },
       0,
       105,
       "Runtime error 105 at create_image_file.",
       {"tastel.dat", "tastel.txt"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    write_file(dir / "tastel.dat", earlier_image());
    c.prepare(dir);
    // Taken after prepare, which may have changed the mode, as the read-only case does.
    const auto mode_before = fs::status(dir / "tastel.dat").permissions();
    HeadlessBackend backend;
    backend.keys("\rn");
    // For a stop the code is also an input: it is handed over with the request, and the run must
    // end with it and an empty report.
    if (c.stop_ms > 0) backend.stop_at(c.stop_ms, c.code);
    EXPECT_EQ(run_tastel(backend), c.code);
    EXPECT_EQ(backend.report(), c.report);
    EXPECT_EQ(read_file(dir / "tastel.dat"), earlier_image());
    EXPECT_EQ(fs::status(dir / "tastel.dat").permissions(), mode_before);
    EXPECT_EQ(names_in(dir.path()), c.names);
  }
}

TEST(TastelFiles, NoTextFileShowsTheMessageFor5SecondsAndLeavesNoImage) {
  WorkDir dir;
  HeadlessBackend backend = answering();
  EXPECT_EQ(run_tastel(backend), 103);
  // The answer 'n' is not echoed: the message follows on the next row.
  expect_screen(screen_at(backend, answered_ms),
                {{1, cp437("Verlängerte Pausen zwischen den Buchstaben (3 Punkte statt 4) ? [J/N]")},
                 {2, cp437("Fehler beim Öffnen von TASTEL.TXT!")}},
                {}, "07");
  // The last snapshot is blank: the message is cleared once its wait is over, and the clock then
  // shows 20 + 5000 = 5020 ms.
  expect_screen(backend.snapshots().back().screen, {}, {}, "07");
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), answered_ms + 5000);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST(TastelFiles, AShortTextFileLeavesItsLinesOnTheScreen) {
  WorkDir dir;
  write_file(dir / "tastel.txt", text_file_of(numbered_texts(127)));
  HeadlessBackend backend = answering();
  EXPECT_EQ(run_tastel(backend), 100);
  std::map<int, std::string> rows;
  // With 127 texts row 24 holds text 127, hence 103 + row. The error comes without a wait and
  // without clearing the screen, so the clock still shows the time of the answer.
  for (int row = 1; row <= 24; ++row) rows[row] = numbered_line(103 + row);
  expect_screen(backend.snapshots().back().screen, rows, {}, "07");
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), answered_ms);
}

TEST(TastelFiles, CtrlBreakShowsCaretC) {
  WorkDir dir;
  write_file(dir / "tastel.txt", text_file_of(numbered_texts(slot_count)));
  HeadlessBackend backend;
  // With both keys at 0 ms the first bit screen lasts from 1000 to 1500 ms, and 1220 falls inside
  // that wait.
  backend.keys("\rn").at(first_bit_screen_ms + 200).keys("\x03");
  EXPECT_EQ(run_tastel(backend), 255);
  const Screen& last = backend.snapshots().back().screen;
  // The cursor is still behind the echo on row 3, so ^C lands there; the blank after it shows that
  // nothing more was written.
  EXPECT_EQ(row_text(last, 3).substr(0, 10), "Zeile 1^C ");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
}

TEST(TastelFiles, AnImageNamedDirectoryIsNeverReplaced) {
  WorkDir dir;
  fs::create_directory(dir / "tastel.dat");
  // A file inside makes it visible if the directory were emptied or replaced.
  write_file(dir / "tastel.dat" / "inhalt", "bleibt");
  write_file(dir / "tastel.txt", text_file_of(empty_texts()));
  HeadlessBackend backend;
  backend.keys("\rn");
  EXPECT_EQ(run_tastel(backend), 105);
  EXPECT_EQ(backend.report(), "Runtime error 105 at create_image_file.");
  EXPECT_EQ(read_file(dir / "tastel.dat" / "inhalt"), "bleibt");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
}

// A file size limit makes the third bank's write fail, also for root; SIGXFSZ
// is ignored as at every program's start.
void run_with_two_banks_of_room() {
  // This must come before the first write beyond the limit: by default the signal would kill the
  // process, and no write error could be reported.
  ignore_file_size_signal();
  // Room for 2 x 4096 = 8192 bytes, banks 0 and 1. The hard limit is lowered too and an ordinary
  // user cannot raise it again, so this function belongs in a child process.
  const rlimit limit{2 * 4096, 2 * 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  HeadlessBackend backend;
  backend.keys("\rn");
  const int code = run_tastel(backend);
  // EXPECT_EXIT matches its pattern against the child's standard error, so the report has to go
  // there.
  std::fprintf(stderr, "%s\n", backend.report().c_str());
  // Ends the child at once, without exit handlers or static destructors, and gives the program's
  // code to the waiting test.
  std::_Exit(code);
}

TEST(TastelFiles, AWriteFailureIsError101AndKeepsTheEarlierImage) {
  WorkDir dir;
  write_file(dir / "tastel.dat", earlier_image());
  write_file(dir / "tastel.txt", text_file_of(numbered_texts(slot_count)));
  EXPECT_EXIT(run_with_two_banks_of_room(), ::testing::ExitedWithCode(101), "Runtime error 101 at write_bank\\.");
  EXPECT_EQ(read_file(dir / "tastel.dat"), earlier_image());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
}

// For a directory in which no file can be created. With /proc there is no tastel.txt either, so
// 105 instead of 103 shows that the image file is dealt with before the text file.
void expect_error_105_at_once(const fs::path& dir) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  HeadlessBackend backend = answering();
  const int code = run_tastel(backend);
  // The old directory is restored before the results are checked, so that later tests do not run
  // in dir.
  fs::current_path(previous);
  EXPECT_EQ(code, 105);
  EXPECT_EQ(backend.report(), "Runtime error 105 at create_image_file.");
  // The clock has not moved since the answer: the error comes before the listing and without a
  // message that stays on the screen.
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), answered_ms);
}

// A place where nobody may create files, also root.
TEST(TastelFiles, ASystemDirectoryIsError105AtOnce) { expect_error_105_at_once("/proc"); }

TEST(TastelFiles, ADirectoryWithoutWritePermissionIsError105AtOnce) {
  WorkDir locked(false);
  write_file(locked / "tastel.txt", text_file_of(empty_texts()));
  // Owner and others may read and enter but create nothing. The text file is written before this,
  // as an ordinary user could no longer add it.
  fs::permissions(locked.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  // Root may write in spite of the mode, so the run needs another user. The checks are folded into
  // the returned number: 250 if the directory cannot be entered, 251 for a wrong report or a wait,
  // otherwise the program's own code. A result of 105 thus covers all of them.
  const int code = run_unprivileged([&] {
    if (chdir(locked.path().c_str()) != 0) return 250;
    HeadlessBackend backend = answering();
    const int exit_code = run_tastel(backend);
    const bool at_once = backend.virtual_ms() == answered_ms;
    return backend.report() == "Runtime error 105 at create_image_file." && at_once ? exit_code : 251;
  });
  EXPECT_EQ(code, 105);
  EXPECT_EQ(names_in(locked.path()), std::vector<std::string>{"tastel.txt"});
}

// Files copied from a PC disk: the names in capitals are the files.
TEST(TastelFiles, TextAndImageInCapitalsAreReadAndReplacedUnderTheirNames) {
  WorkDir dir;
  auto texts = empty_texts();
  texts[0] = "E";
  write_file(dir / "TASTEL.TXT", text_file_of(texts));
  write_file(dir / "TASTEL.DAT", earlier_image());
  HeadlessBackend backend;
  backend.keys("\rn");
  ASSERT_EQ(run_tastel(backend), 0) << backend.report();
  std::string expected(image_size, '\0');
  expected[5] = 1;
  EXPECT_EQ(read_file(dir / "TASTEL.DAT"), expected);
  // A second image in small letters beside the old one would show up here.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"TASTEL.DAT", "TASTEL.TXT"}));
}

// What a run killed in its write left goes at the next start, before the
// intro; a temporary file of a run that still goes on stays.
// A killed run's temporary file is no longer locked; a live writer's is.
TEST(TastelFiles, TheStartRemovesTheTemporaryFileOfAKilledRun) {
  WorkDir dir;
  write_file(dir / ".tastel.dat.123.tmp", "HALB");
  const std::string running = ".tastel.dat.124.tmp";
  write_file(dir / running, "LAEUFT");
  // An flock belongs to the open file and not to the process, so it conflicts with a second open
  // of the same file even though the program runs in this process. A read-only descriptor is
  // enough for it.
  const int live_writer = open((dir / running).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(live_writer, LOCK_EX), 0);
  HeadlessBackend backend;
  // No key is scripted, so the run stops with ScriptExhausted where the intro waits for one. What
  // is gone by then was removed before the first key.
  EXPECT_THROW(run_tastel(backend), ScriptExhausted);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{running});
  // Closing the descriptor releases the lock, so it has to wait until the run is over.
  close(live_writer);
}

// A close of the text file that fails (an injected EIO) ends the run with
// the report of that failure, the code in three digits.
// A failed call (an EIO injected by strace on the calls that touch one path)
// ends the run with the report of what failed: a read or close of the text
// file with the error's own code in three digits, the sync of the image's
// folder after the rename as a failed write of the image.
TEST(TastelFiles, EachFailedCallEndsWithTheReportOfWhatFailed) {
  const struct {
    const char* call;
    bool on_folder;  // else on the text file
    int code;
    const char* report;
    // True where the failure comes after the image has received its name. A failed close of the
    // text file or sync of the folder still ends the run with an error, but the complete image is
    // not taken back.
    bool image_written;
  } cases[] = {
      {"read", false, EIO, "Runtime error 005 at read_text_file.", false},
      {"close", false, EIO, "Runtime error 005 at close_text_file.", true},
      {"fsync", true, 101, "Runtime error 101 at close_image_file.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    WorkDir dir;
    write_file(dir / "tastel.txt", text_file_of(empty_texts()));
    // strace injects the error only into calls that touch this path, so the loader's reads and the
    // closes of other files go through.
    const std::string traced = c.on_folder ? dir.path().string() : (dir / "tastel.txt").string();
    // The leak check of a sanitizer build cannot run under ptrace.
    const std::string command = "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 strace -f -qq -o /dev/null -P " +
                                traced + " -e trace=" + c.call + " -e inject=" + c.call + ":error=EIO " +
                                (program_dir() / "tastel_headless").string() + " > report 2>&1";
    // The shell creates report in the current directory, which is dir. strace ends with the exit
    // code of the program it traced and the shell passes it on, so the status below is the
    // program's own.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    EXPECT_EQ(read_file(dir / "report"), std::string(c.report) + "\n");
    if (c.image_written) {
      EXPECT_EQ(read_file(dir / "tastel.dat"), std::string(image_size, '\0')) << "the image was complete";
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "tastel.dat"));
    }
  }
}

}  // namespace
