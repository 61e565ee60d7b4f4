/*
 * Drives the text entry screen with scripted keys and pastes on a headless console, then checks
 * the text store and the recorded screens. A Script queues input, run_edit adds a later Enter and
 * runs the program, and the tests compare the edited slot and the screen before that Enter with
 * the expected values. The store outlives each test, so every test blanks it first and fills the
 * slot before the program starts. Expected screens pass through CP437, where one byte is one cell.
 */
#include "text_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "headless.h"
#include "store_helpers.h"
#include "text_store.h"

namespace {
using namespace std::string_literals;
using Script = std::function<void(HeadlessBackend&)>;

constexpr int slot_under_test = 44;

void edit_slot_under_test() { edit_text(slot_under_test); }

// Runs the screen on the script, then Enter a moment later, and gives the
// screen as it stood before that Enter was read.
Screen run_edit(HeadlessBackend& backend, const Script& script) {
  // The script's input is due at time 0 and the Enter at 1 ms. The gap makes the program wait once
  // more after the script, and that wait leaves the snapshot wanted here.
  script(backend);
  backend.at(1).keys("\r");
  EXPECT_EQ(run_program(backend, edit_slot_under_test), 0);
  // A script key that ended the screen early would leave the Enter, or more, unread.
  EXPECT_EQ(backend.pending_input(), 0u);
  const auto& shots = backend.snapshots();
  // The last snapshot belongs to the moment of the Enter, so the one before it shows the script's
  // result. The size check keeps the index from wrapping below zero.
  return shots.size() >= 2 ? shots[shots.size() - 2].screen : Screen{};
}

// The Script outlives this call's arguments, so the lambda holds its own copy of them, as in the
// other builders.
Script keys(const std::string& bytes) {
  return [bytes](HeadlessBackend& b) { b.keys(bytes); };
}

Script extended(std::vector<std::uint8_t> codes, const std::string& then = "") {
  return [codes, then](HeadlessBackend& b) {
    for (const std::uint8_t code : codes) b.extended(code);
    b.keys(then);
  };
}

// The screen opens in insert mode, so one Insert at the front puts all that follows in overwrite
// mode. The moves then choose the cell of the first byte.
Script insert_key_then(const std::string& bytes, std::vector<std::uint8_t> moves = {}) {
  return [bytes, moves](HeadlessBackend& b) {
    b.extended(scan::insert);
    for (const std::uint8_t code : moves) b.extended(code);
    b.keys(bytes);
  };
}

// A paste, after the keys (Insert for overwrite mode, then moves).
Script pasted(const std::string& text, std::vector<std::uint8_t> keys_before = {}) {
  return [text, keys_before](HeadlessBackend& b) {
    for (const std::uint8_t code : keys_before) b.extended(code);
    b.paste(text);
  };
}

// The grid's cell of a screen position: (grid column, grid row).
std::pair<int, int> grid_cursor(const Screen& screen) { return {screen.column() - 4, screen.row() - 6}; }

// Pads first, so that position, from 1 to 500, may lie beyond the given text: with_cell("", 500,
// 'Z') is 499 blanks and a Z.
std::string with_cell(std::string cells, int position, char ch) {
  cells = padded(cells);
  cells[static_cast<std::size_t>(position - 1)] = ch;
  return cells;
}

// The slots other than the edited one that are not blank, for a message.
std::string other_texts_blank() {
  std::string touched;
  for (int slot = 1; slot <= text_slots; ++slot)
    if (slot != slot_under_test && text_of(slot) != padded("")) touched += std::to_string(slot) + " ";
  return touched;
}

// The screen once all input of virtual time ms had been taken.
const Screen& last_shot_at(const HeadlessBackend& backend, double ms) {
  // Should several snapshots carry the same time, the last one wins. The times must match exactly,
  // which holds for the whole milliseconds the scripts use.
  const Snapshot* found = nullptr;
  for (const Snapshot& shot : backend.snapshots())
    if (shot.at_ms == ms) found = &shot;
  if (found == nullptr) throw std::runtime_error("no snapshot at " + std::to_string(ms));
  return found->screen;
}

// One row of the table. Both texts may leave out trailing blanks, because they are padded to 500
// cells before use. Cell p lies in grid column (p - 1) % 50 + 1 and row (p - 1) / 50 + 1: after 69
// typed characters the cursor is on cell 70, which is {20, 2}.
struct EditCase {
  const char* name;
  std::string before;
  Script script;
  std::string after;
  std::pair<int, int> cursor;  // grid column, grid row
};

TEST(TextEntry, EditRules) {
  const std::string full = pattern_text(500);
  const std::string all_accepted = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 =?/.,-";
  // Backspace and Enter are left out because they act. Escape and tab belong here: they must
  // change neither the text nor the cursor.
  const std::string refused = cp437("äßÄ!+§") + "\t\x1b\x7f\x01"s + "\"';:*()_<>";
  const std::string rows_1_2 = pattern_text(50, 'A') + pattern_text(50, 'a');
  // In insert mode a character pushes the rest right and cell 500 falls out: X before the full
  // text gives X and its first 499 cells. Backspace pulls the rest left; in cell 1 it removes that
  // cell itself, so a Z in cell 500 moves to 499 and the cursor goes to 500. In overwrite mode
  // backspace blanks the cell before the cursor and does nothing in cell 1. Typing in cell 500
  // sends the cursor to cell 1, but a paste ends there: of XYZ only X is kept.
  const EditCase cases[] = {
      {"typing inserts and advances", "", keys("Ab1"), "Ab1", {4, 1}},
      {"all 69 accepted characters, as typed", "", keys(all_accepted), all_accepted, {20, 2}},
      {"insert shifts the rest right", "ACE", extended({scan::right}, "B"), "ABCE", {3, 1}},
      {"insert shifts across the row boundary", pattern_text(50, 'A'), keys("x"), "x" + pattern_text(50, 'A'), {2, 1}},
      {"insert into a full text loses cell 500", full, keys("X"), "X" + full.substr(0, 499), {2, 1}},
      {"insert in cell 500 replaces it, cursor to cell 1", with_cell("", 500, 'Z'), extended({scan::end}, "Q"),
       with_cell("", 500, 'Q'), {1, 1}},
      {"overwrite in cell 500 replaces it, cursor to cell 1", with_cell("", 500, 'Z'),
       insert_key_then("Q", {scan::end}), with_cell("", 500, 'Q'), {1, 1}},
      {"backspace in the first cell removes it, cursor to cell 500", with_cell("HELLO", 500, 'Z'), keys("\b"),
       with_cell("ELLO", 499, 'Z'), {50, 10}},
      {"backspace in row 2 column 1 removes row 1 column 50", rows_1_2, extended({scan::down}, "\b"),
       pattern_text(49, 'A') + pattern_text(50, 'a'), {50, 1}},
      {"backspace removes the cell before the cursor", "ABC", extended({scan::right, scan::right}, "\b"), "AC", {2, 1}},
      {"backspace in cell 500 removes cell 499", full, extended({scan::end}, "\b"),
       full.substr(0, 498) + full.substr(499) + " ", {49, 10}},
      {"refused characters in insert mode", "KEEP", keys(refused), "KEEP", {1, 1}},
      {"refused characters in overwrite mode", "KEEP", insert_key_then(refused), "KEEP", {1, 1}},
      {"overwrite replaces without shifting", "ABCD", insert_key_then("xy"), "xyCD", {3, 1}},
      {"overwrite backspace blanks the cell before", "ABCD", insert_key_then("\b", {scan::right, scan::right}), "A CD",
       {2, 1}},
      {"overwrite backspace in row 2 column 1", rows_1_2, insert_key_then("\b", {scan::down}),
       with_cell(rows_1_2, 50, ' '), {50, 1}},
      {"overwrite backspace in the first cell does nothing", "ABCD", insert_key_then("\b"), "ABCD", {1, 1}},
      {"left in column 1 wraps within the row", "", extended({scan::down, scan::left}), "", {50, 2}},
      {"right in column 50 wraps within the row", "", extended({scan::end, scan::right}), "", {1, 10}},
      {"up in row 1 wraps within the column", "", extended({scan::right, scan::up}), "", {2, 10}},
      {"down in row 10 wraps within the column", "", extended({scan::end, scan::down}), "", {50, 1}},
      {"home", "", extended({scan::end, scan::left, scan::home}), "", {1, 1}},
      {"end", "", extended({scan::end}), "", {50, 10}},
      {"a paste is typed, each line break one space", "", pasted("CQ CQ\nDE DL1ABC\nPSE K\n"),
       "CQ CQ DE DL1ABC PSE K ", {23, 1}},
      {"a paste inserts at the cursor", "ACE", pasted("B\nX", {scan::right}), "AB XCE", {5, 1}},
      {"a paste overwrites in overwrite mode", "ABCDEF", pasted("xy\nz", {scan::insert, scan::right}), "Axy zF",
       {6, 1}},
      {"keys in a paste are no keys", "KEEP", pasted("\r\x1b\b\x03" + refused + "A", {scan::right}), "KAEEP", {3, 1}},
      {"a paste stops after cell 500", "", pasted("XYZ", {scan::end}), with_cell("", 500, 'X'), {1, 1}},
      {"what does not fit of a paste is dropped", "", pasted(pattern_text(600)), pattern_text(600).substr(0, 500),
       {1, 1}},
      {"other extended keys do nothing", "KEEP", extended({scan::f1, scan::page_up, scan::del, scan::page_down, 0, 255}),
       "KEEP", {1, 1}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Blanking drops what the previous case left. The slot must be filled before the run, because
    // the screen shows the store's text when it opens.
    blank_texts();
    set_text(slot_under_test, c.before);
    HeadlessBackend backend;
    const Screen screen = run_edit(backend, c.script);
    EXPECT_EQ(text_of(slot_under_test), padded(c.after));
    EXPECT_EQ(grid_cursor(screen), c.cursor) << screen_dump(screen);
    const std::string shown = padded(c.after);
    // The screen must agree with the store too. Grid row 1 is screen row 7 and four columns lie
    // before the grid, so grid row 3 compares screen row 9 with cells 101 to 150.
    for (int row = 1; row <= 10; ++row)
      EXPECT_EQ(row_bytes(screen, row + 6).substr(4, 50), shown.substr(static_cast<std::size_t>((row - 1) * 50), 50))
          << "grid row " << row;
    EXPECT_EQ(other_texts_blank(), "");
  }
}

// inside must already be CP437 bytes: the frame pieces join it in that code page and the whole row
// is converted to UTF-8 once.
std::string frame_row(const char* left, const std::string& inside, const char* right) {
  return cp437_to_utf8(cp437(left) + inside + cp437(right));
}

std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// Umlauts and frame characters take several bytes in UTF-8 but one cell, so the width is passed
// in. glyphs must not exceed 80, because the subtraction is unsigned.
std::string pad80(const std::string& utf8_row, std::size_t glyphs) {
  return utf8_row + std::string(80 - glyphs, ' ');
}

TEST(TextEntry, FirstOpeningLayoutAndColours) {
  blank_texts();
  // 60 letters, 438 blanks and YZ fill the 500 cells: row 1 is full, row 2 holds ten letters, and
  // YZ ends row 10.
  set_text(slot_under_test, pattern_text(60, 'A') + std::string(438, ' ') + "YZ");
  HeadlessBackend backend;
  backend.keys("\r");
  ASSERT_EQ(run_program(backend,
                        [] {
                          set_colour(12);  // whatever is in force when the screen opens
                          edit_text(slot_under_test);
                        }),
            0);
  const Screen& screen = backend.snapshots().back().screen;
  const std::string grid_row_1 = pattern_text(50, 'A');
  const std::string grid_row_2 = pattern_text(60, 'A').substr(50) + std::string(40, ' ');
  const std::string blank_grid(50, ' ');
  const std::string list[6] = {"abcdefghijklm", "nopqrstuvwxyz", "ABCDEFGHIJKLM",
                               "NOPQRSTUVWXYZ", "0123456789",    "?  = / . , -"};
  const std::vector<std::string> rows = {
      "",
      "",
      std::string(19, ' ') + "TEXTEINGABE",
      "",
      "",
      "   " + frame_row("╔", repeated(cp437("═"), 50), "╗") + "    Mode",
      "   " + frame_row("║", grid_row_1, "║") + "    Einfügen      ",
      "   " + frame_row("║", grid_row_2, "║"),
      "   " + frame_row("║", blank_grid, "║"),
      "   " + frame_row("║", blank_grid, "║") + "    Zeichen:",
      "   " + frame_row("║", blank_grid, "║") + "    " + list[0],
      "   " + frame_row("║", blank_grid, "║") + "    " + list[1],
      "   " + frame_row("║", blank_grid, "║") + "    " + list[2],
      "   " + frame_row("║", blank_grid, "║") + "    " + list[3],
      "   " + frame_row("║", blank_grid, "║") + "    " + list[4],
      "   " + frame_row("║", std::string(48, ' ') + "YZ", "║") + "    " + list[5],
      "   " + frame_row("╚", repeated(cp437("═"), 50), "╝"),
      "",
      "",
      "    Eingabe mit <RETURN> beenden.",
  };
  // The list ends at row 20, and rows 21 to 25 must be blank. The CP437 form gives the number of
  // cells for the padding.
  for (int row = 1; row <= 25; ++row) {
    std::string expected = row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)] : "";
    const std::string bytes = cp437(expected);
    EXPECT_EQ(row_text(screen, row), pad80(expected, bytes.size())) << "row " << row;
  }
  // Heading, hint, frame and blanks in the colour in force; grid white;
  // the texts beside the grid light grey.
  const std::string c = "0C", w = "0F", g = "07";
  // Takes runs of equal colour from left to right, two hex digits a cell. The counts of a row must
  // add up to 80, as 59 + 4 + 17 do in row 6.
  const auto attrs = [](std::initializer_list<std::pair<const std::string*, int>> runs) {
    std::string hex;
    for (const auto& [attr, count] : runs) hex += repeated(*attr, count);
    return hex;
  };
  EXPECT_EQ(row_attr_hex(screen, 3), repeated(c, 80));
  EXPECT_EQ(row_attr_hex(screen, 6), attrs({{&c, 59}, {&g, 4}, {&c, 17}}));
  EXPECT_EQ(row_attr_hex(screen, 7), attrs({{&c, 4}, {&w, 50}, {&c, 5}, {&g, 14}, {&c, 7}}));
  EXPECT_EQ(row_attr_hex(screen, 8), attrs({{&c, 4}, {&w, 50}, {&c, 26}}));
  EXPECT_EQ(row_attr_hex(screen, 10), attrs({{&c, 4}, {&w, 50}, {&c, 5}, {&g, 8}, {&c, 13}}));
  EXPECT_EQ(row_attr_hex(screen, 15), attrs({{&c, 4}, {&w, 50}, {&c, 5}, {&g, 10}, {&c, 11}}));
  EXPECT_EQ(row_attr_hex(screen, 16), attrs({{&c, 4}, {&w, 50}, {&c, 5}, {&g, 12}, {&c, 9}}));
  EXPECT_EQ(row_attr_hex(screen, 17), repeated(c, 80));
  EXPECT_EQ(row_attr_hex(screen, 20), repeated(c, 80));
  EXPECT_EQ(std::make_pair(screen.column(), screen.row()), std::make_pair(5, 7));
  EXPECT_EQ(screen.cursor_shape(), CursorShape::normal);
  // Light grey stays in force after the screen, so a second opening draws its heading and frame in
  // it.
  EXPECT_EQ(screen.attr(), 0x07);
}

TEST(TextEntry, InsertSwitchesModeWordAndCursorShape) {
  blank_texts();
  set_text(slot_under_test, "ABC");
  HeadlessBackend backend;
  // Each Insert has a millisecond of its own, so last_shot_at can pick the screen after none, one
  // and two of them. The move right shows that switching leaves the cursor where it was.
  backend.extended(scan::right).at(1).extended(scan::insert).at(2).extended(scan::insert).at(3).keys("\r");
  ASSERT_EQ(run_program(backend, edit_slot_under_test), 0);
  // With their blanks both words fill 14 cells. Without them the end of the longer word would
  // remain when the mode switches back.
  const struct {
    const char* word;
    CursorShape shape;
  } expected[] = {{"Einfügen      ", CursorShape::normal},
                  {"Überschreiben ", CursorShape::block},
                  {"Einfügen      ", CursorShape::normal}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Screen& screen = last_shot_at(backend, i);
    EXPECT_EQ(cp437_to_utf8(row_bytes(screen, 7).substr(59, 14)), expected[i].word);
    EXPECT_EQ(row_bytes(screen, 6).substr(59, 4), "Mode");
    EXPECT_EQ(screen.cursor_shape(), expected[i].shape);
    EXPECT_EQ(std::make_pair(screen.column(), screen.row()), std::make_pair(6, 7));
    EXPECT_EQ(row_bytes(screen, 7).substr(4, 50), padded("ABC").substr(0, 50));
  }
  EXPECT_EQ(text_of(slot_under_test), padded("ABC"));
}

TEST(TextEntry, OnlyEnterLeavesAndTheChangesStay) {
  blank_texts();
  HeadlessBackend backend;
  // With no Enter the program asks for input the script no longer has, and run_program throws. A
  // and B are inserted and C overwrites the blank third cell. That ABC is in the store shows that
  // the edits do not wait for Enter.
  backend.keys("AB\x1b").extended(scan::insert).keys("C\x1b");
  EXPECT_THROW(run_program(backend, edit_slot_under_test), ScriptExhausted);
  EXPECT_EQ(text_of(slot_under_test), padded("ABC"));

  HeadlessBackend leaving;
  leaving.extended(scan::insert).keys("D\r");
  EXPECT_EQ(run_program(leaving, edit_slot_under_test), 0);
  EXPECT_EQ(text_of(slot_under_test), padded("DBC"));
  EXPECT_EQ(leaving.snapshots().back().screen.cursor_shape(), CursorShape::block);
}

TEST(TextEntry, EachOpeningStartsAfresh) {
  blank_texts();
  HeadlessBackend backend;
  // Insert, End and the first Enter share one moment, so the program first waits when the second
  // opening stands, and the first snapshot shows that one. The mode and cursor changed before must
  // be back at their start values.
  backend.extended(scan::insert).extended(scan::end).keys("\r").at(1).keys("\r");
  ASSERT_EQ(run_program(backend,
                        [] {
                          set_colour(12);
                          edit_text(slot_under_test);
                          edit_text(slot_under_test);
                        }),
            0);
  const Screen& screen = backend.snapshots().front().screen;  // the second opening, waiting for its key
  EXPECT_EQ(std::make_pair(screen.column(), screen.row()), std::make_pair(5, 7));
  EXPECT_EQ(screen.cursor_shape(), CursorShape::normal);
  EXPECT_EQ(cp437_to_utf8(row_bytes(screen, 7).substr(59, 14)), "Einfügen      ");
  // After the first opening light grey is in force.
  EXPECT_EQ(row_attr_hex(screen, 3), repeated("07", 80));
  EXPECT_EQ(row_attr_hex(screen, 17), repeated("07", 80));
}

TEST(TextEntry, ControlBytesInATextArePlacedCellByCell) {
  blank_texts();
  // The literal is split after \x07 because B is a hex digit and would join the escape. The text
  // fills nine cells.
  set_text(slot_under_test, "A\x07" "B\nC\bD"s + '\0' + "E");
  HeadlessBackend backend;
  backend.at(1).keys("x\r");
  ASSERT_EQ(run_program(backend, edit_slot_under_test), 0);
  const Screen& opened = backend.snapshots().front().screen;
  // Bell, line feed and backspace leave the frame's blank; NUL is a blank glyph.
  EXPECT_EQ(row_bytes(opened, 7).substr(3, 12), cp437("║") + "A B C D"s + '\0' + "E  ");
  EXPECT_EQ(row_bytes(opened, 8).substr(3, 52), cp437("║") + std::string(50, ' ') + cp437("║"));
  EXPECT_EQ(backend.bells().size(), 2u);  // the opening and the redraw after "x"
  EXPECT_EQ(text_of(slot_under_test), padded("xA\x07" "B\nC\bD"s + '\0' + "E"));
}

TEST(TextEntry, EveryKeyCodeInBothModes) {
  blank_texts();
  set_text(slot_under_test, pattern_text(500));
  HeadlessBackend backend;
  // The first pass runs in insert mode and the Insert at its end puts the second in overwrite
  // mode. Inside the loop that code is skipped, or the mode would change halfway through.
  for (int pass = 0; pass < 2; ++pass) {
    // Code 13 is Enter and would end the screen with the rest unread; code 3 is skipped as well.
    for (int code = 1; code < 256; ++code)
      if (code != 3 && code != 13) backend.keys(std::string(1, static_cast<char>(code)));
    for (int code = 0; code < 256; ++code)
      if (code != scan::insert) backend.extended(static_cast<std::uint8_t>(code));
    backend.extended(scan::insert);
  }
  backend.keys("\r");
  ASSERT_EQ(run_program(backend, edit_slot_under_test), 0);
  EXPECT_EQ(backend.pending_input(), 0u);
  const std::string text = text_of(slot_under_test);
  // The slot starts with letters only, so a character outside the accepted ones must have come in
  // by a key. The cast is needed because isalnum is undefined for negative values.
  for (const char ch : text)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || std::string(" =?/.,-").find(ch) != std::string::npos)
        << static_cast<int>(static_cast<unsigned char>(ch));
  EXPECT_EQ(other_texts_blank(), "");
}
}  // namespace
