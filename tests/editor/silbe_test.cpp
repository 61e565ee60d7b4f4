/*
 * Runs the whole editor against a headless backend and judges it from outside, by its screens,
 * exit code, report line and files. Input is queued first; then the program runs until it ends or
 * asks for more than was queued, and the checks read the snapshots and the saved file. The editor
 * finds its text file by bare name in the current folder, so a WorkDir has to exist before the
 * run, and a fresh one keeps earlier texts out. Some tests call the store and menu functions
 * directly inside run_program instead of typing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "headless.h"
#include "silbe.h"
#include "text_store.h"
#include "unprivileged.h"
#include "work_dir.h"

namespace {

// Colour attributes as the cells hold them. menu_state() finds the bars by highlight alone, so
// that value has to differ from body and header: column 27 of the header row holds 0x1E, one less
// than the bar's 0x1F.
constexpr std::uint8_t body = 0x0B, highlight = 0x1F, selection = 0x0E, frame = 0x0F, header = 0x1E;
constexpr std::uint8_t shadow = 0x78, help_line = 0x0E;

// Script notation: plain bytes are typed; <up>, <down>, <left>, <right>,
// <home>, <end>, <f1>, <pgup>, <ins>, <del>, <f10> are extended keys; <esc>
// and <enter>; <^X> is Ctrl-X; <click C R>, <right C R>, <middle C R>,
// <both C R> are mouse clicks; <press C R> a left press never released.
void script(HeadlessBackend& backend, std::string_view text) {
  // Every '<' starts a token that runs to the next '>', so a literal '<' cannot be typed this way;
  // a test that needs one queues its keys on the backend directly. Input is appended to whatever
  // the backend already holds.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      backend.keys(text.substr(i, 1));
      continue;
    }
    const std::size_t close = text.find('>', i);
    const std::string token(text.substr(i + 1, close - i - 1));
    i = close;
    std::istringstream words(token);
    std::string name;
    int column = 0, row = 0;
    // A token without coordinates leaves both at 0 and puts the stream into the failed state,
    // which the branch for "right" relies on below.
    words >> name >> column >> row;
    if (name.size() == 2 && name[0] == '^') {
      // Control codes are the capital letter minus '@': Q is 0x51, so <^Q> types 0x11. The letter
      // has to be a capital, as 'q' would give 0x31, the digit 1.
      backend.keys(std::string(1, static_cast<char>(name[1] - '@')));
    } else if (name == "later") {
      backend.at(1);  // the keys after it are typed while the menu waits
    } else if (name == "esc") {
      backend.keys("\x1b");
    } else if (name == "enter") {
      backend.keys("\r");
    } else if (name == "click") {
      backend.click(column, row);
    } else if (name == "right") {
      // One name serves two inputs. In <right 40 10> both numbers were read and the stream is
      // still good, so it is a click; in <right> reading the column failed, so it is the cursor
      // key.
      if (words) backend.click(column, row, MouseButton::right);
      else backend.extended(scan::right);
    } else if (name == "middle") {
      backend.click(column, row, MouseButton::middle);
    } else if (name == "both") {
      backend.click_both(column, row);
    } else if (name == "press") {
      backend.mouse(InputEvent::Kind::mouse_press, MouseButton::left, column, row);
    } else {
      // The cursor key "right" is missing here because the branch above has already dealt with it.
      static const std::vector<std::pair<std::string, std::uint8_t>> extended = {
          {"up", scan::up},     {"down", scan::down},     {"left", scan::left},  {"home", scan::home},
          {"end", scan::end},   {"f1", scan::f1},         {"f10", scan::f10},    {"pgup", scan::page_up},
          {"ins", scan::insert}, {"del", scan::del},      {"pgdn", scan::page_down}};
      bool known = false;
      for (const auto& [key_name, code] : extended)
        if (key_name == name) {
          backend.extended(code);
          known = true;
        }
      // A misspelt token marks the test as failed but does not stop it, so the rest of the script
      // is still queued.
      if (!known) ADD_FAILURE() << "unknown script token <" << token << ">";
    }
  }
}

// One run of the program and its outcome. After run_silbe() either code holds the exit code or
// waiting is true and code is still -1.
struct Session {
  HeadlessBackend backend;
  int code = -1;
  bool waiting = false;  // the program wanted more input than scripted
  // The screen of the last snapshot, which for a waiting program is what the user would be looking
  // at. The reference points into the backend, so the Session has to outlive it, and there has to
  // be at least one snapshot.
  const Screen& screen() const { return backend.snapshots().back().screen; }
};

// Queues the keys behind anything a test put into the backend beforehand (a paste, a stop, timed
// keys), then runs the program. Running out of input is the normal end of a session that stays in
// the menu or a dialog, so that exception becomes a flag; any other exception passes through to
// the test.
void run_silbe(Session& run, std::string_view keys) {
  script(run.backend, keys);
  try {
    run.code = run_program(run.backend, silbe_main);
  } catch (const ScriptExhausted&) {
    run.waiting = true;
  }
}

// Cuts blanks at the end only. The indentation stays, which is why expected rows are written with
// their leading spaces.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The box characters take several bytes in UTF-8 but one in a screen cell, so the literal is
// converted and its first byte taken.
std::uint8_t glyph(std::string_view utf8) { return static_cast<std::uint8_t>(cp437(utf8)[0]); }

// What the menu shows: the help line, the row of the top window's bar, the
// top row of an open bank window (0 for none) and the row of its bar.
struct MenuState {
  std::string help;
  int top_bar = 0;
  int bank_top = 0;
  int bank_bar = 0;
  // Lets EXPECT_EQ compare all four values at once; the output operator below makes a mismatch
  // readable in the test log.
  bool operator==(const MenuState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MenuState& state) {
  return out << "{\"" << state.help << "\", top bar " << state.top_bar << ", bank window " << state.bank_top
             << ", bank bar " << state.bank_bar << "}";
}

// Reads the menu's state back from the picture alone. The top window's inner area starts at column
// 27 and stays visible beside a bank window, whose frame begins at column 36, so both bars can be
// found at the same time.
MenuState menu_state(const Screen& screen) {
  MenuState state;
  state.help = trimmed(row_text(screen, 2));
  for (int row = 1; row <= screen_rows; ++row) {
    if (screen.at(27, row).attr == highlight) state.top_bar = row;
    if (screen.at(36, row).ch == glyph("╒")) state.bank_top = row;
  }
  // Without an open bank window column 37 lies inside the top window, where its bar would be
  // mistaken for a bank bar. The search is therefore limited to the eight rows under a bank
  // window's top: with the top at 10, rows 11 to 18 for bits 0 to 7.
  if (state.bank_top != 0)
    for (int row = state.bank_top + 1; row <= state.bank_top + 8; ++row)
      if (screen.at(37, row).attr == highlight) state.bank_bar = row;
  return state;
}

// The menu is always drawn on a blank screen: nothing outside its windows.
void expect_blank_beside_menu(const Screen& screen) {
  for (int row = 1; row <= screen_rows; ++row) {
    // The help line is the one row outside the windows that holds text.
    if (row == 2) continue;
    for (int column = 1; column <= screen_columns; ++column) {
      // Columns 26 to 53 are the top window and 54 and 55 its shadow. A bank window with its
      // shadow ends at column 49 and so lies within this area too.
      if (column >= 26 && column <= 55 && row >= 4) continue;
      const Cell cell = screen.at(column, row);
      if (cell != Cell{}) {
        ADD_FAILURE() << "cell " << column << "," << row << " is not blank\n" << screen_dump(screen);
        // One stray cell is enough; going on could repeat the whole screen dump for hundreds of
        // cells.
        return;
      }
    }
  }
}

// Splits the saved file into texts. The carriage return ends a line rather than separating two, so
// a complete file of 128 texts gives exactly 128 entries, and slot n is entry n - 1.
std::vector<std::string> saved_lines(const WorkDir& dir) {
  const std::string bytes = read_file(dir / "tastel.txt");
  std::vector<std::string> lines;
  std::string line;
  for (char ch : bytes) {
    if (ch == '\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(ch);
    }
  }
  // A rest without its carriage return would otherwise be dropped silently and a cut-off file
  // could look complete.
  EXPECT_EQ(line, "") << "text after the last carriage return";
  return lines;
}

struct SessionCase {
  const char* name;
  const char* keys;
  MenuState expected;
};

// These strings have to stand before session_cases: the table copies them while it is being
// initialised, and within one source file that happens in order of definition.
const std::string bank1 = "Texteingabe Bank 1";
const std::string write_help = "File TASTEL.TXT abspeichern und Programm verlassen.";
const std::string help_help = "Hilfsbildschirm anzeigen";

// Expected values are help text, top bar, bank window top and bank bar, with 0 for what is not
// there. Bank n sits in row 5 + n, and the three commands follow in rows 21 to 23. For banks 0 to
// 9 the bank window opens level with its item, while A opens at 12 and B and F at 13, higher than
// their items. The bank bar is top + 1 + bit: Bank A Bit 7 gives 5 + 10 = 15, 12 and 12 + 1 + 7 =
// 20.
const std::vector<SessionCase> session_cases = {
    {"start", "", {bank1, 6, 0, 0}},
    {"Home", "<down><down><home>", {bank1, 6, 0, 0}},
    {"End", "<end>", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Up from Bank 1", "<up>", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Up from Bank 0", "<up><up>", {write_help, 23, 0, 0}},
    {"Down from Write", "<end><up><down>", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Down from Bank 0", "<end><down>", {bank1, 6, 0, 0}},
    {"Down along the rows", "<down><down><down>", {"Texteingabe Bank 4", 9, 0, 0}},
    {"Ctrl-E", "<^E>", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Ctrl-W", "<^W>", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Ctrl-X", "<^X>", {"Texteingabe Bank 2", 7, 0, 0}},
    {"Ctrl-Z", "<^Z>", {"Texteingabe Bank 2", 7, 0, 0}},
    {"Ctrl-Q r", "<down><^Q>r", {bank1, 6, 0, 0}},
    {"Ctrl-Q R", "<down><^Q>R", {bank1, 6, 0, 0}},
    {"Ctrl-Q Ctrl-R", "<down><^Q><^R>", {bank1, 6, 0, 0}},
    {"Ctrl-Q c", "<^Q>c", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Ctrl-Q C", "<^Q>C", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Ctrl-Q Ctrl-C", "<later><^Q><^C>", {"Texteingabe Bank 0", 5, 0, 0}},
    {"Ctrl-Q then an extended key", "<^Q><up>", {bank1, 6, 0, 0}},
    {"a", "a", {"Texteingabe Bank A Bit 0", 15, 12, 13}},
    {"A", "A", {"Texteingabe Bank A Bit 0", 15, 12, 13}},
    {"X does nothing", "X", {bank1, 6, 0, 0}},
    {"8 in a bank window does nothing", "58", {"Texteingabe Bank 5 Bit 0", 10, 10, 11}},
    {"Enter on a bank item", "<down><enter>", {"Texteingabe Bank 2 Bit 0", 7, 7, 8}},
    {"Esc in a bank window", "5<esc>", {"Texteingabe Bank 5", 10, 0, 0}},
    {"Esc on a bank item", "<esc>", {bank1, 6, 0, 0}},
    {"Left on Bank 7", "<down><down><down><down><down><down><left>", {"Texteingabe Bank 7 Bit 0", 12, 12, 13}},
    {"Right on Bank 7", "<down><down><down><down><down><down><right>", {"Texteingabe Bank 7 Bit 0", 12, 12, 13}},
    {"Ctrl-S on Bank 1", "<^S>", {"Texteingabe Bank 1 Bit 0", 6, 6, 7}},
    {"Ctrl-D on Bank 1", "<^D>", {"Texteingabe Bank 1 Bit 0", 6, 6, 7}},
    {"Right on Hilfe", "<end><up><up><right>", {help_help, 22, 0, 0}},
    {"Left in a bank window", "5<down><left>", {"Texteingabe Bank 5 Bit 1", 10, 10, 12}},
    {"F1", "<f1>", {bank1, 6, 0, 0}},
    {"F1 in a bank window", "5<f1>", {"Texteingabe Bank 5 Bit 0", 10, 10, 11}},
    {"Up from Bit 0", "5<up>", {"Texteingabe Bank 5 Bit 7", 10, 10, 18}},
    {"Down from Bit 7", "5<up><down>", {"Texteingabe Bank 5 Bit 0", 10, 10, 11}},
    {"End and Home in a bank window", "5<end><home>", {"Texteingabe Bank 5 Bit 0", 10, 10, 11}},
    {"Ctrl-Q C in a bank window", "5<^Q>C", {"Texteingabe Bank 5 Bit 7", 10, 10, 18}},
    {"Bank A Bit 7", "a<end>", {"Texteingabe Bank A Bit 7", 15, 12, 20}},
    {"Bank F Bit 7", "f<end>", {"Texteingabe Bank F Bit 7", 20, 13, 21}},
    {"a closed bank window keeps its highlight", "5<down><down><esc><down>5",
     {"Texteingabe Bank 5 Bit 2", 10, 10, 13}},
    {"after a text, bank and bit stay highlighted", "53TEXT<enter>", {"Texteingabe Bank 5", 10, 0, 0}},
    {"and the bank window opens on the bit", "53TEXT<enter><enter>", {"Texteingabe Bank 5 Bit 3", 10, 10, 14}},
    {"after the help screen", "hx", {help_help, 22, 0, 0}},
    {"after the copy dialog", "o0010", {"Text von Speicherplatz kopieren", 21, 0, 0}},
    {"unknown extended keys", "<pgup><pgdn><ins><del><f10>", {bank1, 6, 0, 0}},
    {"click on a bank item", "<click 30 8>", {"Texteingabe Bank 3 Bit 0", 8, 8, 9}},
    {"click on the frame of bank 0's window", "<click 30 5><click 40 14>", {"Texteingabe Bank 9 Bit 0", 14, 14, 15}},
    {"click on another bank item", "<click 30 5><click 30 16>", {"Texteingabe Bank B Bit 0", 16, 13, 14}},
    {"click on the bank item of the open window", "<click 30 8><click 30 8>", {"Texteingabe Bank 3 Bit 0", 8, 8, 9}},
    {"click on Hilfe with a bank window open", "<click 30 8><click 30 22>", {help_help, 22, 0, 0}},
    {"click beside a bank window's items", "<click 30 8><click 36 10>", {"Texteingabe Bank 5 Bit 0", 10, 10, 11}},
    {"right click closes a bank window", "<click 30 8><right 40 10>", {"Texteingabe Bank 3", 8, 0, 0}},
    {"right click in the top window", "<right 1 1>", {bank1, 6, 0, 0}},
    {"both buttons do nothing", "<click 30 8><both 40 10>", {"Texteingabe Bank 3 Bit 0", 8, 8, 9}},
    {"the middle button does nothing", "<click 30 8><middle 40 10>", {"Texteingabe Bank 3 Bit 0", 8, 8, 9}},
    {"a press alone does nothing", "<press 30 8>", {bank1, 6, 0, 0}},
    {"clicks outside every window", "<click 5 5><click 27 4><click 53 10><click 26 12><click 30 24>",
     {bank1, 6, 0, 0}},
    {"clicks outside the screen", "<click 0 0><click -3 9><click 200 300><click 30 26>", {bank1, 6, 0, 0}},
};

TEST(SilbeMenu, SessionsEndWithTheMenuShowingThis) {
  for (const SessionCase& session : session_cases) {
    SCOPED_TRACE(session.name);
    WorkDir dir;
    Session run;
    run_silbe(run, session.keys);
    // If the program has ended, the last screen is no menu and the comparison below would mislead.
    // The assertion leaves the whole test, so the remaining table entries are then not run.
    ASSERT_TRUE(run.waiting) << "the program ended with " << run.code;
    EXPECT_EQ(menu_state(run.screen()), session.expected) << screen_dump(run.screen());
    expect_blank_beside_menu(run.screen());
  }
}

// Bank 0 has a help text of its own wording, so all its bits are checked. For bit 3 the script is
// 0 and three <down>, and the bar is expected in row 6 + 3 = 9.
TEST(SilbeMenu, BankZeroHelpTexts) {
  for (int bit = 0; bit < 8; ++bit) {
    WorkDir dir;
    Session run;
    std::string keys = "0";
    for (int i = 0; i < bit; ++i) keys += "<down>";
    run_silbe(run, keys);
    EXPECT_EQ(menu_state(run.screen()), (MenuState{cp437_to_utf8(cp437("Texteingabe für Bank 0 Bit ")) +
                                                       static_cast<char>('0' + bit),
                                                   5, 5, 6 + bit}));
  }
}

TEST(SilbeMenu, WithoutMouseClicksDoNothingAndKeysStillWork) {
  WorkDir dir;
  Session run;
  run.backend.without_mouse();
  // With a mouse these clicks would open bank 3 and then the text of its bit 1, and the 7 would be
  // typed into that text. Ending in the window of bank 7 shows that both clicks were ignored and
  // the key was not.
  run_silbe(run, "<click 30 8><click 40 10>7");
  EXPECT_EQ(menu_state(run.screen()), (MenuState{"Texteingabe Bank 7 Bit 0", 12, 12, 13}));
}

// Whole rows of the first screen: frame, header, items, bar, shadow.
TEST(SilbeMenu, TopWindowGeometryAndColours) {
  WorkDir dir;
  Session run;
  run_silbe(run, "");
  const Screen& screen = run.screen();
  const std::string blank25(25, ' ');
  // Builds the expected attributes of count equal cells, two hex digits for each, in the form
  // row_attr_hex() gives. The counts of a row have to add up to 80: in row 5 they are 25 + 1 + 6 +
  // 1 + 19 + 1 + 2 + 25.
  const auto hex = [](std::uint8_t attr, int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string{digits[attr >> 4], digits[attr & 15]};
    return text;
  };
  const std::string grey25 = hex(0x07, 25);
  EXPECT_EQ(row_text(screen, 2), "Texteingabe Bank 1" + std::string(62, ' '));
  EXPECT_EQ(row_attr_hex(screen, 2), hex(help_line, 80));
  EXPECT_EQ(row_text(screen, 4), blank25 + "╒   TASTELMER TEXTEINGABE  ╕" + std::string(27, ' '));
  EXPECT_EQ(row_attr_hex(screen, 4), grey25 + hex(frame, 1) + hex(header, 26) + hex(frame, 1) + hex(0x07, 27));
  EXPECT_EQ(row_text(screen, 5), blank25 + "│ Bank 0                   │" + std::string(27, ' '));
  // The single selection cell is the character that chooses the item by key: the digit in column
  // 33 here, the o of "Copy" in column 29 and the W of "Write" in column 28 further down.
  EXPECT_EQ(row_attr_hex(screen, 5),
            grey25 + hex(frame, 1) + hex(body, 6) + hex(selection, 1) + hex(body, 19) + hex(frame, 1) +
                hex(shadow, 2) + hex(0x07, 25));
  EXPECT_EQ(row_text(screen, 6), blank25 + "│ Bank 1                   │" + std::string(27, ' '));
  // The bar covers the full inner width, so the digit of the chosen item loses its own colour.
  EXPECT_EQ(row_attr_hex(screen, 6),
            grey25 + hex(frame, 1) + hex(highlight, 26) + hex(frame, 1) + hex(shadow, 2) + hex(0x07, 25));
  EXPECT_EQ(row_text(screen, 21), blank25 + "│ Copy Bit x-> Bit y       │" + std::string(27, ' '));
  EXPECT_EQ(row_attr_hex(screen, 21),
            grey25 + hex(frame, 1) + hex(body, 2) + hex(selection, 1) + hex(body, 23) + hex(frame, 1) +
                hex(shadow, 2) + hex(0x07, 25));
  EXPECT_EQ(row_text(screen, 23), blank25 + "│ Write File & Exit to DOS │" + std::string(27, ' '));
  EXPECT_EQ(row_attr_hex(screen, 23),
            grey25 + hex(frame, 1) + hex(body, 1) + hex(selection, 1) + hex(body, 24) + hex(frame, 1) +
                hex(shadow, 2) + hex(0x07, 25));
  EXPECT_EQ(row_text(screen, 24), blank25 + "╘══════════════════════════╛" + std::string(27, ' '));
  EXPECT_EQ(row_attr_hex(screen, 24), grey25 + hex(frame, 28) + hex(shadow, 2) + hex(0x07, 25));
  EXPECT_EQ(row_text(screen, 25), std::string(80, ' '));
  // The shadow is shifted two columns right and one row down against the window: it begins in the
  // row under the header at columns 54 and 55, and this last row covers columns 28 to 55.
  EXPECT_EQ(row_attr_hex(screen, 25), hex(0x07, 27) + hex(shadow, 28) + hex(0x07, 25));
  for (int row : {1, 3}) EXPECT_EQ(row_attr_hex(screen, row), hex(0x07, 80));
}

struct BankWindowCase {
  const char* key;
  char digit;
  int top;
};

TEST(SilbeMenu, BankWindowGeometryAndShadow) {
  WorkDir start_dir;
  Session start;
  run_silbe(start, "");
  // The screen without a bank window, from which the characters under the shadow are taken. It
  // refers to the start session's snapshot, so that session has to live through the loop. Its
  // colours are no use for comparison, as its bar is still on Bank 1.
  const Screen& beneath = start.screen();
  // The first element names its type so that the compiler can deduce the list; the others can then
  // stay plain braces.
  for (const BankWindowCase& bank : {BankWindowCase{"0", '0', 5}, {"9", '9', 14}, {"a", 'A', 12}, {"B", 'B', 13},
                                     {"f", 'F', 13}}) {
    SCOPED_TRACE(bank.key);
    WorkDir dir;
    Session run;
    run_silbe(run, bank.key);
    const Screen& screen = run.screen();
    const int t = bank.top;
    EXPECT_EQ(screen.at(36, t), (Cell{glyph("╒"), frame}));
    EXPECT_EQ(screen.at(47, t), (Cell{glyph("╕"), frame}));
    EXPECT_EQ(screen.at(36, t + 9), (Cell{glyph("╘"), frame}));
    EXPECT_EQ(screen.at(47, t + 9), (Cell{glyph("╛"), frame}));
    EXPECT_EQ(screen.at(38, t), (Cell{glyph("═"), frame}));
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(screen.at(39 + i, t), (Cell{static_cast<std::uint8_t>((std::string("Bank ") + bank.digit)[i]), header}));
    EXPECT_EQ(screen.at(45, t), (Cell{glyph("═"), frame}));
    for (int bit = 0; bit < 8; ++bit) {
      const int row = t + bit + 1;
      EXPECT_EQ(screen.at(36, row), (Cell{glyph("│"), frame}));
      EXPECT_EQ(screen.at(47, row), (Cell{glyph("│"), frame}));
      const std::string label = " Bit " + std::to_string(bit) + "    ";
      for (int i = 0; i < 10; ++i) {
        // The label is ten cells wide with the bit's digit at index 5, which is column 42. Bit 0
        // carries the bar when the window opens, and the bar wins over the digit's colour.
        const std::uint8_t attr = bit == 0 ? highlight : i == 5 ? selection : body;
        EXPECT_EQ(screen.at(37 + i, row), (Cell{static_cast<std::uint8_t>(label[static_cast<std::size_t>(i)]), attr}))
            << "bit " << bit << " column " << 37 + i;
      }
    }
    // The shadow changes colours only; the cells at its edges stay as they were.
    for (int column = 38; column <= 49; ++column)
      EXPECT_EQ(screen.at(column, t + 10), (Cell{beneath.at(column, t + 10).ch, shadow})) << column;
    // The right part of the shadow. The corner cells in row t + 10 already belong to the bottom
    // row checked before.
    for (int row = t + 1; row <= t + 9; ++row)
      for (int column : {48, 49})
        EXPECT_EQ(screen.at(column, row), (Cell{beneath.at(column, row).ch, shadow})) << column << "," << row;
    // The cells just outside the shadow on three sides: left of its bottom row, above its right
    // edge and right of it. They catch a shadow that is one cell too large or wrongly shifted.
    EXPECT_NE(screen.at(37, t + 10).attr, shadow);
    EXPECT_NE(screen.at(48, t).attr, shadow);
    EXPECT_NE(screen.at(50, t + 5).attr, shadow);
  }
}

TEST(SilbeMenu, ClosingABankWindowRestoresEveryCell) {
  for (const char* keys : {"<right><esc>", "<enter><down><down><esc>", "<click 30 10><right 40 12>"}) {
    SCOPED_TRACE(keys);
    WorkDir run_dir;
    Session run;
    // Four steps down lead from Bank 1 to Bank 5 in row 10, the row that the click in the third
    // script hits as well. The bar therefore ends up where the second session leaves it, and the
    // two screens can be compared cell by cell.
    run_silbe(run, std::string("<down><down><down><down>") + keys);
    Session moved;
    WorkDir moved_dir;
    run_silbe(moved, "<down><down><down><down>");
    for (int row = 1; row <= screen_rows; ++row) {
      EXPECT_EQ(row_text(run.screen(), row), row_text(moved.screen(), row)) << row;
      EXPECT_EQ(row_attr_hex(run.screen(), row), row_attr_hex(moved.screen(), row)) << row;
    }
  }
}

TEST(SilbeMenu, TextCursorHiddenWhileChoosing) {
  WorkDir dir;
  Session run;
  // The gaps in time let the menu wait between the keys, so that it is seen with the top window
  // alone and with bank 5's window open before the 3 opens the text.
  run.backend.at(10).keys("5").at(20);
  run_silbe(run, "3");
  const auto& snapshots = run.backend.snapshots();
  int menu_snapshots = 0;
  for (const Snapshot& snapshot : snapshots)
    if (menu_state(snapshot.screen).top_bar != 0) {
      ++menu_snapshots;
      EXPECT_FALSE(snapshot.screen.cursor_visible()) << screen_dump(snapshot.screen);
    }
  // Guards the loop above, which would pass without checking anything if no snapshot showed the
  // menu.
  EXPECT_GE(menu_snapshots, 2);
  EXPECT_TRUE(snapshots.back().screen.cursor_visible());
  EXPECT_EQ(trimmed(row_text(snapshots.back().screen, 3)), "                   TEXTEINGABE");
}

// Slots count from 1 through all banks: bank * 8 + bit + 1. So 53 is 5 * 8 + 3 + 1 = 44, and f7 is
// 15 * 8 + 7 + 1 = 128, the last one.
struct SlotCase {
  const char* keys;
  int slot;
};

// Each way to a text: the one typed there lands in the slot's line.
TEST(SilbeMenu, ChosenBitItemsOpenTheirSlots) {
  // The clicks cover the inner edges of bank 3's window, whose top is row 8: row 10 is bit 1 and
  // so slot 26, column 37 in row 16 is bit 7 and slot 32, column 46 in row 9 is bit 0 and slot 25.
  for (const SlotCase& item :
       {SlotCase{"53", 44}, {"f7", 128}, {"F<end><enter>", 128}, {"00", 1}, {"0<enter>", 1}, {"a7", 88},
        {"5<enter>", 41}, {"<click 30 8><click 40 10>", 26}, {"<click 30 8><click 37 16>", 32},
        {"<click 30 8><click 46 9>", 25}}) {
    SCOPED_TRACE(item.keys);
    WorkDir dir;
    Session run;
    run_silbe(run, std::string(item.keys) + "TEXT<enter>w");
    ASSERT_EQ(run.code, 0) << screen_dump(run.screen());
    const auto lines = saved_lines(dir);
    ASSERT_EQ(lines.size(), 128u);
    // A slot without text is saved as one space, not as an empty line. Checking all 128 also shows
    // that the text did not land in a second slot.
    for (int slot = 1; slot <= 128; ++slot)
      EXPECT_EQ(lines[static_cast<std::size_t>(slot - 1)], slot == item.slot ? "TEXT" : " ") << slot;
  }
}

// One way to run a command item. Row 0 marks the cases in which the program saves and ends instead
// of opening a screen.
struct CommandCase {
  const char* keys;
  const char* expected_row_text;  // a row of the screen that opened, or "" when the program ended
  int row;
};

TEST(SilbeMenu, CommandItemsByLetterEnterAndEsc) {
  // <end> goes to Bank 0, the first row, so going up from there wraps round to the write item in
  // row 23 and then to the help item in row 22. Esc on a command item runs it just as Enter does,
  // whereas on a bank item it does nothing. With a bank window open, the first click on the help
  // item only closes that window, hence the third click in one script.
  for (const CommandCase& command :
       {CommandCase{"o", "Kopieren von Texten", 3}, {"O", "Kopieren von Texten", 3},
        {"h", "*** SILBE ***", 4},
        {"<end><up><up><esc>", "*** SILBE ***", 4},
        {"<end><up><up><enter>", "*** SILBE ***", 4}, {"w", "", 0}, {"W", "", 0},
        {"<end><up><esc>", "", 0}, {"<end><up><enter>", "", 0},
        {"<click 30 21>", "Kopieren von Texten", 3},
        {"<click 30 5><click 30 22><click 30 22>", "*** SILBE ***", 4},
        {"<click 30 23>", "", 0}}) {
    SCOPED_TRACE(command.keys);
    WorkDir dir;
    Session run;
    run_silbe(run, command.keys);
    if (command.row == 0) {
      EXPECT_EQ(run.code, 0);
      EXPECT_EQ(saved_lines(dir), std::vector<std::string>(128, " "));
      continue;
    }
    ASSERT_TRUE(run.waiting);
    EXPECT_NE(row_text(run.screen(), command.row).find(command.expected_row_text), std::string::npos)
        << screen_dump(run.screen());
  }
}

TEST(SilbeMenu, LoadedTextsAreSavedUnchanged) {
  WorkDir dir;
  std::string file;
  // Blank slots are written as one space because they are saved that way; with empty lines the
  // file would come back changed and the comparison of all bytes would fail.
  for (int slot = 1; slot <= 128; ++slot) file += (slot == 7 ? "CQ CQ DE DL1ABC" : " ") + std::string("\r");
  write_file(dir / "tastel.txt", file);
  Session run;
  run_silbe(run, "w");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(read_file(dir / "tastel.txt"), file);
}

TEST(SilbeMenu, ShortTextFileEndsTheStartWithCode100AndSavesNothing) {
  WorkDir dir;
  // One line short of the 128 that a text file needs.
  const std::string file = std::string(127, '\r');
  write_file(dir / "tastel.txt", file);
  Session run;
  run_silbe(run, "w");
  EXPECT_EQ(run.code, 100);
  EXPECT_TRUE(run.backend.closed());
  // The w was queued but may not lead to a save: the file has to keep its 127 carriage returns.
  EXPECT_EQ(read_file(dir / "tastel.txt"), file);
}

TEST(SilbeMenu, CtrlCAtTheMenuLeavesWithoutSaving) {
  WorkDir dir;
  Session run;
  // The text is complete and back in the menu when Ctrl-C comes, so the missing file shows that
  // the texts were given up, not that there was nothing to save.
  run_silbe(run, "53TEXT<enter>\x03");
  EXPECT_EQ(run.code, 255);
  EXPECT_FALSE(std::filesystem::exists(dir / "tastel.txt"));
}

// Every key byte that is no command or selection character leaves the menu
// as it was; so does any scan code after a 0.
TEST(SilbeMenu, OtherKeyCodesDoNothing) {
  std::string keys;
  // Starts at 1 because a 0 byte introduces a scan code; those are queued separately below.
  for (int code = 1; code <= 255; ++code) {
    const bool command = std::string_view("\x03\x04\x05\r\x11\x13\x17\x18\x1a\x1b").find(static_cast<char>(code)) !=
                         std::string_view::npos;
    const bool selects = (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f') ||
                           (code >= 'A' && code <= 'F') || code == 'o' || code == 'O' || code == 'h' ||
                           code == 'H' || code == 'w' || code == 'W';
    if (!command && !selects) keys.push_back(static_cast<char>(code));
  }
  WorkDir dir;
  Session run;
  // Queued directly, not through script(): the string contains '<', which the notation would take
  // for the start of a token.
  run.backend.keys(keys);
  for (int code = 0; code <= 255; ++code)
    if (code != scan::up && code != scan::down && code != scan::home && code != scan::end && code != scan::left &&
        code != scan::right)
      run.backend.extended(static_cast<std::uint8_t>(code));
  run_silbe(run, "");
  ASSERT_TRUE(run.waiting);
  // Shows that the menu really read every code. A program stuck on an early one would otherwise
  // pass with the same screen.
  EXPECT_EQ(run.backend.pending_input(), 0u);
  EXPECT_EQ(menu_state(run.screen()), (MenuState{bank1, 6, 0, 0}));
}

// A paste means nothing to the menu, the copy dialog and the help screen:
// none of its characters acts as a key there.
TEST(SilbePaste, OutsideTheEntryAPasteIsIgnored) {
  const struct {
    const char* name;
    std::string keys_before;
    std::string shown;  // row 3 while waiting after the paste
  } cases[] = {
      {"menu", "", ""},
      {"copy dialog", "o", "                   Kopieren von Texten"},
      {"copy dialog, bank given", "o1", "                   Kopieren von Texten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    Session run;
    // The keys have to be queued before the paste so that the screen in question is open when it
    // arrives; run_silbe() then adds nothing.
    script(run.backend, c.keys_before);
    // Typed as keys, these characters would act: the w at the menu would save and end the program,
    // and Ctrl-C would leave it.
    run.backend.paste("w\n12\n\x1b\x03h\n");
    run_silbe(run, "");
    ASSERT_TRUE(run.waiting) << screen_dump(run.screen());
    EXPECT_EQ(trimmed(row_text(run.screen(), 3)), c.shown);
    if (c.keys_before.empty()) {
      EXPECT_EQ(menu_state(run.screen()), (MenuState{bank1, 6, 0, 0}));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "tastel.txt"));
  }
  WorkDir dir;
  Session help;
  script(help.backend, "h");
  // A line break is the one input that would matter here, as the help screen is left with Enter.
  // The prompt still standing in row 22 shows that it was not taken for one.
  help.backend.paste("\n");
  run_silbe(help, "");
  ASSERT_TRUE(help.waiting);
  EXPECT_NE(row_text(help.screen(), 22).find("weiter mit <RETURN>"), std::string::npos) << screen_dump(help.screen());
}

// Pasted into the entry of bank 1 bit 0, the lines stay in its text, and the
// entry ends only at the Enter typed after the paste.
TEST(SilbePaste, APasteStaysInTheTextItWasPastedInto) {
  WorkDir dir;
  Session run;
  script(run.backend, "10");
  run.backend.paste("CQ CQ\nDE DL1ABC\nPSE K\nw\n");
  run_silbe(run, "<enter>w");
  EXPECT_EQ(run.code, 0) << screen_dump(run.screen());
  const std::vector<std::string> lines = saved_lines(dir);
  ASSERT_EQ(lines.size(), 128u);
  // Bank 1 bit 0 is slot 1 * 8 + 0 + 1 = 9. The pasted line breaks turn up as spaces within the
  // text, and trimming removes the last one as well as the single space of the blank slots.
  for (std::size_t slot = 1; slot <= lines.size(); ++slot)
    EXPECT_EQ(trimmed(lines[slot - 1]), slot == 9 ? "CQ CQ DE DL1ABC PSE K w" : "") << "slot " << slot;
}

// Esc followed at once by other keys is taken key by key, not as a sequence.
TEST(SilbeMenu, EscFollowedQuicklyByKeys) {
  WorkDir dir;
  Session run;
  // A terminal sends Esc [ A for the up key, and Esc O begins other key sequences. Taken key by
  // key, 5 opens a bank window, Esc closes it, [ does nothing, A opens bank A, Esc closes that and
  // O opens the copy dialog.
  run_silbe(run, "5<esc>[A<esc>O");
  ASSERT_TRUE(run.waiting);
  EXPECT_EQ(trimmed(row_text(run.screen(), 3)), "                   Kopieren von Texten");
}

TEST(SilbeMenu, MenuKeyZeroOpensNoTextAndKeepsTheTexts) {
  WorkDir dir;
  HeadlessBackend backend;
  backend.keys("x");
  // Static because the lambda captures nothing and so cannot reach an ordinary local. It starts as
  // true, the opposite of what is expected, so a call that never happened would be noticed.
  static bool went_on = true;
  const int code = run_program(backend, [] {
    blank_texts();
    text_cell(44, 1) = 'K';
    went_on = act_on_menu_key(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(went_on);
  // The queued x has been used up by the time the call returns.
  EXPECT_EQ(backend.pending_input(), 0u);
  const auto lines = saved_lines(dir);
  ASSERT_EQ(lines.size(), 128u);
  EXPECT_EQ(lines[43], "K");
}

// The reason of a failed save in words, whatever stands in the way.
TEST(SilbeMenu, EveryObstacleToASaveIsNamedInWords) {
  // Each entry puts something in the place of the text file and names the sentence the user must
  // see. A plain open for writing would wait on a FIFO until a reader came, and /dev/null would
  // swallow the texts without an error, so neither may be treated as an ordinary file.
  const struct {
    const char* obstacle;
    void (*prepare)(const std::filesystem::path& dir);
    const char* reason;
  } cases[] = {
      {"FIFO", [](const std::filesystem::path& dir) { mkfifo((dir / "tastel.txt").c_str(), 0644); },
       "TASTEL.TXT ist keine gewöhnliche Datei"},
      {"device", [](const std::filesystem::path& dir) { std::filesystem::create_symlink("/dev/null", dir / "tastel.txt"); },
       "TASTEL.TXT ist keine gewöhnliche Datei"},
      {"link loop", [](const std::filesystem::path& dir) { std::filesystem::create_symlink("tastel.txt", dir / "tastel.txt"); },
       "die Verweise von TASTEL.TXT führen im Kreis"},
      {"link into a missing folder",
       [](const std::filesystem::path& dir) { std::filesystem::create_symlink("gone/tastel.txt", dir / "tastel.txt"); },
       "das Verzeichnis ist nicht mehr vorhanden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obstacle);
    WorkDir dir;
    c.prepare(dir.path());
    HeadlessBackend backend;
    // The key that dismisses the failure dialog. It comes late so that the dialog is on screen for
    // a snapshot first.
    backend.at(1000).keys("x");
    const int code = run_program(backend, [] {
      blank_texts();
      text_cell(44, 1) = 'K';
      // Key 144 asks for the save; the result is ignored here because only the message matters.
      act_on_menu_key(144);
    });
    EXPECT_EQ(code, 0);
    std::string shown;
    for (const Snapshot& snapshot : backend.snapshots())
      if (trimmed(row_text(snapshot.screen, 9)).find("Fehler beim Speichern") != std::string::npos)
        shown = trimmed(row_text(snapshot.screen, 11));
    EXPECT_EQ(shown, "         Grund: " + cp437_to_utf8(cp437(c.reason)) + ".");
  }
}

// A save that fails tells why, keeps every text and lets the user try again.
TEST(SilbeMenu, FailedSaveShowsTheReasonAndKeepsTheTexts) {
  WorkDir dir;
  // The entry inside keeps the folder from being empty, so it cannot simply be removed or replaced
  // to make room for the file.
  std::filesystem::create_directories(dir / "tastel.txt" / "inside");
  HeadlessBackend backend;
  backend.at(1000).keys("x");
  static std::vector<bool> went_on;
  // Statics keep their values when the test is repeated in one process, so the list is emptied
  // before the run.
  went_on.clear();
  static std::filesystem::path obstacle;
  obstacle = dir / "tastel.txt";
  const int code = run_program(backend, [] {
    blank_texts();
    text_cell(44, 1) = 'K';
    went_on.push_back(act_on_menu_key(144));
    // Clears the way between the two attempts, as the dialog asks the user to do.
    std::filesystem::remove_all(obstacle);
    went_on.push_back(act_on_menu_key(144));
  });
  EXPECT_EQ(code, 0);
  // True means the menu goes on after the failed save, false that the program may end after the
  // successful one. The second attempt shows no dialog, so the one queued key is enough.
  EXPECT_EQ(went_on, (std::vector<bool>{true, false}));
  const Screen* message = nullptr;
  for (const Snapshot& snapshot : backend.snapshots())
    if (trimmed(row_text(snapshot.screen, 9)).find("Fehler beim Speichern") != std::string::npos)
      message = &snapshot.screen;
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(trimmed(row_text(*message, 9)), "         Fehler beim Speichern von TASTEL.TXT!");
  EXPECT_EQ(trimmed(row_text(*message, 11)), "         Grund: TASTEL.TXT ist ein Verzeichnis.");
  const auto lines = saved_lines(dir);
  ASSERT_EQ(lines.size(), 128u);
  EXPECT_EQ(lines[43], "K");
}

// A hang-up or termination while editing: the texts of the moment go to a
// recovery file, the text file stays, and the program ends with the
// signal's code; the report line says where the texts are.
TEST(SilbeStops, HangUpAndTerminationKeepTheTextsInARecoveryFile) {
  // Exit codes follow the shell's rule of 128 plus the signal number: 129 for a hang-up (1) and
  // 143 for a termination (15).
  for (const int code : {128 + 1, 128 + 15}) {
    SCOPED_TRACE(code);
    WorkDir dir;
    write_file(dir / "tastel.txt", std::string(128, '\r'));
    Session run;
    run.backend.stop_at(1000, code);
    // There is no Enter after HALLO, so the stop finds the text still open in the entry; it has to
    // be in the recovery file all the same.
    run_silbe(run, "53HALLO");
    EXPECT_EQ(run.code, code);
    EXPECT_EQ(run.backend.report(), "Die Texte sind gesichert in " + (dir / "tastel.txt.save").string() + ".");
    EXPECT_EQ(read_file(dir / "tastel.txt"), std::string(128, '\r'));
    std::string expected;
    // The loaded file had empty lines, while the recovery file has one space for each blank slot:
    // it is written from the texts in memory and is no copy of the old file.
    for (int slot = 1; slot <= 128; ++slot) expected += (slot == 44 ? "HALLO" : " ") + std::string("\r");
    EXPECT_EQ(read_file(dir / "tastel.txt.save"), expected);
  }
}

// The report line goes to the terminal: a folder name cannot send it escape
// sequences.
TEST(SilbeStops, TheReportLineShowsControlBytesOfThePathEscaped) {
  WorkDir dir;
  // The name holds a complete terminal sequence: Esc ] 0 ; begins setting the window title and the
  // bell character ends it.
  const std::filesystem::path folder = dir / "x\x1b]0;X\a";
  std::filesystem::create_directory(folder);
  std::filesystem::current_path(folder);
  Session run;
  run.backend.stop_at(1000, 128 + 1);
  run_silbe(run, "53HALLO");
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(run.code, 128 + 1);
  // Esc appears as \e and the bell as \a, both as a backslash and a letter. The name on disk stays
  // as it is, which the last check looks up with the raw bytes.
  EXPECT_EQ(run.backend.report(), "Die Texte sind gesichert in " + (dir / "x\\e]0;X\\a").string() + "/tastel.txt.save.");
  EXPECT_TRUE(std::filesystem::exists(folder / "tastel.txt.save"));
}

// Ctrl-Break leaves the text file as it was; edits go to a recovery file
// first. Nothing changed, no stop leaves a file or a line.
TEST(SilbeStops, CtrlBreakKeepsEditsInARecoveryFile) {
  WorkDir dir;
  write_file(dir / "tastel.txt", std::string(128, '\r'));
  Session run;
  run.backend.stop_at(1000, 255);
  run_silbe(run, "53HALLO");
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(run.backend.report(), "Die Texte sind gesichert in " + (dir / "tastel.txt.save").string() + ".");
  EXPECT_EQ(read_file(dir / "tastel.txt"), std::string(128, '\r'));
  std::string expected;
  for (int slot = 1; slot <= 128; ++slot) expected += (slot == 44 ? "HALLO" : " ") + std::string("\r");
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), expected);
}

TEST(SilbeStops, WithoutAnEditNoStopLeavesARecoveryFile) {
  for (const int code : {255, 128 + 1, 128 + 15}) {
    SCOPED_TRACE(code);
    WorkDir dir;
    write_file(dir / "tastel.txt", "GELADEN" + std::string(128, '\r'));
    Session run;
    run.backend.stop_at(1000, code);
    // Opening slot 44 and leaving it with Enter without typing does not count as an edit, nor does
    // opening a bank window afterwards.
    run_silbe(run, "53<enter>5");
    EXPECT_EQ(run.code, code);
    EXPECT_EQ(run.backend.report(), "");
    // Comparing the whole folder also rules out a temporary file left behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
  }
}

// Neither beside the text file nor in the state folder.
TEST(SilbeStops, ARecoveryFileThatCannotBeWrittenIsReported) {
  WorkDir dir;
  chmod(dir.path().c_str(), 0555);
  // The superuser may write into a folder without write permission, so the run has to take place
  // as an ordinary user for the first obstacle to count.
  const int code = run_unprivileged([&] {
    // No folder can be created under /proc, so the fallback in the state folder fails too. The
    // codes 250 and 251 tell a failed setup from a wrong report line.
    if (chdir(dir.path().c_str()) != 0 || setenv("XDG_STATE_HOME", "/proc/keine", 1) != 0) return 250;
    Session run;
    run.backend.stop_at(1000, 128 + 15);
    run_silbe(run, "53HALLO");
    return run.backend.report() == "Die Texte konnten nicht gesichert werden: keine Schreibberechtigung." ? run.code : 251;
  });
  EXPECT_EQ(code, 128 + 15);
}

// A stop request that came in while the texts were being saved: it is seen
// once the file is complete.
class StopDuringTheSave : public HeadlessBackend {
 public:
  // Reports a termination from the moment the text file exists. The test starts with an empty
  // folder, so that moment can only come from the save itself, not from the start of the program.
  // Until then the scripted behaviour of the base class applies.
  std::optional<int> stop_request() override {
    if (std::filesystem::exists("tastel.txt")) return 128 + 15;
    return HeadlessBackend::stop_request();
  }
};

TEST(SilbeStops, AStopDuringTheSaveEndsWithItsCodeOnceTheTextsAreSaved) {
  WorkDir dir;
  StopDuringTheSave backend;
  backend.keys("53HALLO\rw");
  EXPECT_EQ(run_program(backend, silbe_main), 128 + 15);
  // No recovery file and no report line: the texts have already reached the text file, so there is
  // nothing left to rescue.
  EXPECT_EQ(backend.report(), "");
  const auto lines = saved_lines(dir);
  ASSERT_EQ(lines.size(), 128u);
  EXPECT_EQ(lines[43], "HALLO");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
}

// The save-failure dialog when the save may not replace the file: the reason,
// and where the changed texts are kept meanwhile.
struct RefusedSave {
  const char* name;
  std::string reason;
};

// The eleven rows of the dialog, blank ones as empty strings, in the same order as
// refused_dialog() lists them, so that one comparison covers the wording and the layout.
std::vector<std::string> dialog_rows(const Screen& screen) {
  std::vector<std::string> rows;
  for (int row = 9; row <= 19; ++row) rows.push_back(trimmed(row_text(screen, row)));
  return rows;
}

std::vector<std::string> refused_dialog(const std::string& reason, const std::string& kept) {
  return {"         Fehler beim Speichern von TASTEL.TXT!",
          "",
          "         Grund: " + reason + ".",
          "",
          "         Alle Texte sind noch im Speicher. Bitte die Ursache beheben",
          cp437_to_utf8(cp437("         und danach erneut \"Write File & Exit to DOS\" wählen.")),
          "",
          "         Die Texte sind auch gesichert in",
          "         " + kept,
          "",
          "         Weiter mit einer beliebigen Taste ..."};
}

// The dialog as the last snapshot that shows it.
const Screen* failure_dialog(const HeadlessBackend& backend) {
  // Stays null if the dialog never appeared, which callers have to check before using it. The
  // pointer leads into the backend's snapshots and is valid only as long as those are.
  const Screen* dialog = nullptr;
  for (const Snapshot& snapshot : backend.snapshots())
    if (row_text(snapshot.screen, 9).find("Fehler beim Speichern") != std::string::npos) dialog = &snapshot.screen;
  return dialog;
}

// A session B saved while this one (A) edited: A's save keeps B's file, and
// A's texts go to a recovery file.
TEST(SilbeMenu, AFileChangedByAnotherSaveIsKept) {
  WorkDir dir;
  write_file(dir / "tastel.txt", std::string(128, '\r'));
  HeadlessBackend backend;
  backend.at(1000).keys("x");
  static bool went_on;
  const int code = run_program(backend, [] {
    blank_texts();
    load_text_file();
    text_cell(44, 1) = 'K';
    // The other session's file is written under another name and renamed over the text file, so
    // what stands there now is a different file, not the loaded one with new contents.
    write_file("tastel.txt.b", "VON B" + std::string(128, '\r'));
    std::filesystem::rename("tastel.txt.b", "tastel.txt");
    went_on = act_on_menu_key(144);
  });
  EXPECT_EQ(code, 0);
  // The refused save has to lead back to the menu. The static starts as false, so a callback that
  // broke off early would fail here.
  EXPECT_TRUE(went_on);
  const Screen* dialog = failure_dialog(backend);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog_rows(*dialog), refused_dialog(cp437_to_utf8(cp437("TASTEL.TXT wurde inzwischen geändert")),
                                                 (dir / "tastel.txt.save").string()))
      << screen_dump(*dialog);
  EXPECT_EQ(read_file(dir / "tastel.txt"), "VON B" + std::string(128, '\r'));
  std::string kept;
  for (int slot = 1; slot <= 128; ++slot) kept += (slot == 44 ? "K" : " ") + std::string("\r");
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), kept);
}

// A file that could not be read (here: no read permission) is never replaced
// by the blank texts SILBE went on with.
TEST(SilbeMenu, AFileThatCouldNotBeReadIsAFailedSave) {
  WorkDir dir;
  const std::string texts = "MEINE TEXTE" + std::string(128, '\r');
  write_file(dir / "tastel.txt", texts);
  // Writable but not readable: a lack of write permission cannot be what stops the save, so the
  // refusal has to come from the failed load.
  chmod((dir / "tastel.txt").c_str(), 0200);
  give_to_unprivileged_user(dir / "tastel.txt");
  // The folder has to belong to the user as well, or the recovery file could not be created in it.
  give_to_unprivileged_user(dir.path());
  const int code = run_unprivileged([&] {
    Session run;
    run_silbe(run, "53HALLO<enter>w");
    const Screen* dialog = failure_dialog(run.backend);
    // No key is scripted for the dialog, so a refused save leaves the program waiting in it. An
    // end of the program would mean that the file was replaced.
    if (!run.waiting || dialog == nullptr) return 250;
    return dialog_rows(*dialog) == refused_dialog("TASTEL.TXT konnte beim Start nicht gelesen werden",
                                                  (dir / "tastel.txt.save").string())
               ? 0
               : 251;
  });
  EXPECT_EQ(code, 0);
  // Gives the read permission back, without which the test could not look into the file unless it
  // ran as superuser.
  chmod((dir / "tastel.txt").c_str(), 0600);
  EXPECT_EQ(read_file(dir / "tastel.txt"), texts);
  EXPECT_NE(read_file(dir / "tastel.txt.save").find("HALLO"), std::string::npos);
}

TEST(SilbeMenu, AProtectedTextFileIsAFailedSave) {
  WorkDir dir;
  write_file(dir / "tastel.txt", std::string(128, '\r'));
  // Renaming a new file over this one would need write permission for the folder only, so the
  // file's own mode has to be looked at before it is replaced.
  chmod("tastel.txt", 0444);
  Session run;
  run_silbe(run, "53HALLO\rw");
  ASSERT_TRUE(run.waiting);
  EXPECT_EQ(trimmed(row_text(run.screen(), 11)), cp437_to_utf8(cp437("         Grund: TASTEL.TXT ist schreibgeschützt.")));
  EXPECT_EQ(read_file(dir / "tastel.txt"), std::string(128, '\r'));
}

// Stale temporary files of a killed save go when SILBE starts; nothing else.
TEST(SilbeMenu, TheStartRemovesWhatAKilledSaveLeft) {
  WorkDir dir;
  const pid_t ended = fork();
  // Leaves the child at once with _exit(), so that none of the test program's exit handlers run a
  // second time or write its buffered output again.
  if (ended == 0) _exit(0);
  // Until it is waited for, an ended child still occupies its process number. After this the
  // number belongs to no running process, which is what makes the temporary file named after it
  // stale.
  waitpid(ended, nullptr, 0);
  const std::string stale = ".tastel.txt." + std::to_string(ended) + ".tmp";
  write_file(dir / stale, "HALB");
  write_file(dir / "tastel.txt.save", "GERETTET");
  Session run;
  run_silbe(run, "");
  // The recovery file has to survive the start, as it may hold the only copy of a user's texts.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt.save"});
}

}  // namespace
