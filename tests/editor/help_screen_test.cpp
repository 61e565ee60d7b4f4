/*
 * Runs the help screen on a scripted headless console and checks what it draws and what it leaves
 * behind. Keys are queued before run_program starts, and the first snapshot then gives the screen
 * as it stood at a chosen wait for a key. One test compares that screen cell by cell, text and
 * colour apart; the others chain a second key after the help and check through two globals that
 * the closing key was consumed.
 */
#include "help_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "console.h"
#include "cp437.h"
#include "headless.h"

namespace {
using Script = std::function<void(HeadlessBackend&)>;

// Repeats whole strings because "═" is three bytes in UTF-8 and a colour is two hex digits, so
// std::string(n, c) can't build them: ("07", 3) gives "070707". A count of zero gives an empty
// string.
std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// What the body saw after the help screen: the next key and the colour.
int key_after_help = -1;
int colour_after_help = -1;

void help_then_next_key() {
  show_help();
  // Taken before read_key so that it is the colour show_help left; the mask drops the background
  // bits.
  colour_after_help = console_screen().attr() & 0x0F;
  key_after_help = read_key();
}

TEST(HelpScreen, BoxShadowAndLines) {
  HeadlessBackend backend;
  backend.at(1).keys("\r");
  ASSERT_EQ(run_program(backend, show_help), 0);
  const Screen& screen = backend.snapshots().front().screen;

  // Keyed by screen row, counted from 1. Each text fills 67 cells; an umlaut is one cell but two
  // bytes here.
  const std::map<int, std::string> lines = {
      {7, " Dieses Programm dient zur Eingabe von Text für eine Speichermorse-"},
      {8, " taste. Es erzeugt das Datenfile  TASTEL.TXT  als  Eingabe für das "},
      {9, " Programm  TASTEL.EXE, welches aus dem Textfile Binärdaten für das "},
      {10, " EPROM der Speichertaste erzeugt.  Liegt bereits  auf dem Pfad aus "},
      {11, " dem dieses Programm  aufgerufen  worden  ist ein Textfile vor, so "},
      {12, " wird dieses eingelesen und kann editiert werden.                  "},
      {13, " Mit der Taste  <EINFG>  kann zwischen  Einfügen und Überschreiben "},
      {14, " gewechselt werden. Es sind nur diejenigen Zeichen bei der Eingabe "},
      {15, " zulässig, die das Programm TASTEL.EXE erkennt.                    "},
      {16, " Mit der Copy-Funktion  können  Speicherinhalte kopiert werden und "},
      {17, " dann anschliessend editiert werden.                               "},
      {18, " Gegen SASE ist das Schaltbild für den Speicher zu erhalten bei:   "},
      {22, " weiter mit <RETURN>  " + std::string(45, ' ')},
  };
  const std::string side = "║", shadow = "▐";
  EXPECT_EQ(row_text(screen, 3), "   ╔" + repeated("═", 70) + "╗" + std::string(5, ' '));
  EXPECT_EQ(row_attr_hex(screen, 3), repeated("07", 3) + repeated("02", 72) + repeated("07", 5));
  for (int row = 4; row <= 22; ++row) {
    SCOPED_TRACE(row);
    const std::string text = row_text(screen, row);
    // Cut from the CP437 bytes, where one byte is one cell, and converted afterwards; cutting the
    // UTF-8 text could split a character.
    const std::string inside = cp437_to_utf8(row_bytes(screen, row).substr(5, 67));
    if (lines.count(row)) {
      EXPECT_EQ(inside, lines.at(row));
    } else if (row != 4 && row != 20) {
      EXPECT_EQ(inside, std::string(67, ' '));
    }
    // The widths must add up to 80: 5 + 67 + 2 + 1 + 1 + 4. For rows 4 and 20 this checks only the
    // frame, as the inside comes from the screen itself.
    EXPECT_EQ(text, "   " + side + " " + inside + "  " + side + shadow + "    ");
    // Row 22 is white only under its prompt, 22 cells; the padding stays green. The box is then 2
    // + 22 + 49 = 73 cells.
    const int white = row == 22 ? 22 : (lines.count(row) || row == 4 || row == 20) ? 67 : 0;
    const std::string box = white ? repeated("02", 2) + repeated("0F", white) + repeated("02", 71 - white)
                                  : repeated("02", 73);
    EXPECT_EQ(row_attr_hex(screen, row), repeated("07", 3) + box + repeated("07", 4));
  }
  // The 13-cell title is centred in the 67 cells: 5 + (67 - 13) / 2 = 32.
  const std::string title = cp437_to_utf8(row_bytes(screen, 4).substr(32, 13));
  EXPECT_EQ(title, "*** SILBE ***");
  EXPECT_EQ(row_text(screen, 23), "   ╚" + repeated("═", 70) + "╝▐" + std::string(4, ' '));
  EXPECT_EQ(row_attr_hex(screen, 23), repeated("07", 3) + repeated("02", 73) + repeated("07", 4));
  EXPECT_EQ(row_text(screen, 24), "    " + repeated("▀", 72) + std::string(4, ' '));
  // The colour starts one cell left of the shadow, so the blank in column 4 is 02 as well.
  EXPECT_EQ(row_attr_hex(screen, 24), repeated("07", 3) + repeated("02", 73) + repeated("07", 4));
  for (const int row : {1, 2, 25}) EXPECT_EQ(row_text(screen, row), std::string(80, ' ')) << row;
  EXPECT_EQ(row_attr_hex(screen, 25), repeated("07", 80));
}

TEST(HelpScreen, AnyKeyClosesAndIsUsedUp) {
  const struct {
    const char* name;
    Script key;
  } cases[] = {
      {"Enter", [](HeadlessBackend& b) { b.keys("\r"); }},
      {"Esc", [](HeadlessBackend& b) { b.keys("\x1b"); }},
      {"a letter", [](HeadlessBackend& b) { b.keys("q"); }},
      {"a function key", [](HeadlessBackend& b) { b.extended(scan::f1); }},
      {"a cursor key", [](HeadlessBackend& b) { b.extended(scan::down); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessBackend backend;
    c.key(backend);
    // Anything left over from the first key would be read in place of this one.
    backend.at(1).keys("Z");
    ASSERT_EQ(run_program(backend,
                          [] {
                            // A colour other than 7, so that finding 7 later shows the help set
                            // it.
                            set_colour(12);
                            help_then_next_key();
                          }),
              0);
    EXPECT_EQ(key_after_help, 'Z');
    EXPECT_EQ(colour_after_help, 7);
    const Screen& closed = backend.snapshots().front().screen;  // waiting for the "Z"
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(row_text(closed, row), std::string(80, ' ')) << row;
      EXPECT_EQ(row_attr_hex(closed, row), repeated("07", 80)) << row;
    }
    EXPECT_EQ(std::make_pair(closed.column(), closed.row()), std::make_pair(1, 1));
  }
}

TEST(HelpScreen, EveryKeyCodeCloses) {
  for (int code = 1; code < 256; ++code) {
    if (code == 3) continue;  // Ctrl-Break
    HeadlessBackend backend;
    backend.keys(std::string(1, static_cast<char>(code))).keys("Z");
    ASSERT_EQ(run_program(backend, help_then_next_key), 0) << code;
    ASSERT_EQ(key_after_help, 'Z') << code;
  }
  // Code 3 is included here, since as an extended code it isn't Ctrl-Break.
  for (int code = 1; code < 256; ++code) {
    HeadlessBackend backend;
    backend.extended(static_cast<std::uint8_t>(code)).keys("Z");
    ASSERT_EQ(run_program(backend, help_then_next_key), 0) << code;
    ASSERT_EQ(key_after_help, 'Z') << code;
  }
}
}  // namespace
