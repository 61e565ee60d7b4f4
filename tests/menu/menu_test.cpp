/*
 * Drives the menu functions on a HeadlessBackend, whose keys and clicks are queued before the
 * program body starts. The helper run clears seen, starts the body through run_program and turns a
 * used-up script into -1. Bodies are lambdas without captures, because run takes a plain function
 * pointer, so they hand their results to the tests through seen. Drawing is judged by the
 * backend's snapshots, choices by the keys that menu_choose gave back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "headless.h"
#include "menu.h"

namespace {

// Attribute bytes with the background in the high and the foreground in the low four bits. The
// shadow test relies on 0x0F for the frame and 0x78 for the shadow.
constexpr MenuColours colours{0x0F, 0x1E, 0x0B, 0x1F, 0x0E, 0x0E, 0x19, 0x78};
// The corners come in the order top left, bottom left, top right, bottom right, then the
// horizontal and the vertical line. Different letters make a swapped corner visible in the
// expected rows.
constexpr MenuFrame frame{'a', 'b', 'c', 'd', '-', '|'};

// What the program body of a test saw; a body is a plain function.
struct Seen {
  std::vector<int> keys;
  std::vector<std::uint8_t> ending_keys;
  Screen before_choose;
  Screen after_erase;
} seen;

// One window of two items at (left, top) with the given header and width,
// and a window of one item under the second.
MenuHandle small_menu(int left, int top, std::string_view header, int width, std::string_view long_label) {
  // The order of the calls builds the tree: the second window is added right after the second item
  // and so hangs under it, and the two menu_end_window calls close the inner window first, then
  // the outer one.
  MenuHandle menu = menu_new();
  menu_add_window(*menu, left, top, 1, MenuOrientation::vertical, frame, colours, header);
  menu_window_mode(*menu, false, true, false);
  // A width of 0 leaves it to the menu to work out the width from its longest label.
  if (width > 0) menu_window_width(*menu, width);
  // 11 is the key menu_choose gives back for this item. 12 does not turn up in the expected
  // choices, because the second item opens its window instead.
  menu_add_item(*menu, "First", 1, 1, 11, "help of first");
  menu_add_item(*menu, long_label, 2, 1, 12, "help of second");
  menu_add_window(*menu, left + 2, top + 2, 1, MenuOrientation::vertical, frame, colours, "Sub");
  menu_window_mode(*menu, false, true, false);
  menu_add_item(*menu, "Inner", 1, 1, 21, "help of inner");
  menu_end_window(*menu);
  menu_end_window(*menu);
  menu_reset(*menu);
  return menu;
}

int run(HeadlessBackend& backend, void (*body)()) {
  // Without this, results of an earlier run in the same process would be taken for those of this
  // one.
  seen = Seen{};
  try {
    return run_program(backend, body);
  } catch (const ScriptExhausted&) {
    // The body was still waiting for input when the script ran out. Tests that only want to see
    // the open menu queue no keys and end this way; what the body stored in seen until then is
    // kept.
    return -1;
  }
}

TEST(MenuKit, LongHeaderIsCutToTheWidthAndShortOneCentred) {
  HeadlessBackend backend;
  run(backend, [] {
    MenuHandle menu = small_menu(10, 5, "A HEADER FAR TOO LONG", 0, "Second");
    detect_mouse(*menu);
    menu_choose(*menu);
  });
  const Screen& screen = backend.snapshots().back().screen;
  // Longest label 6: right = 10 + 3 + 6 = 19, width 10; the header is cut to 10.
  EXPECT_EQ(row_text(screen, 5).substr(9, 10), "A HEADER F");
  // The window ends at column 19, so column 20 must still have the attribute of the empty screen.
  EXPECT_EQ(screen.at(20, 5).attr, 0x07);
  HeadlessBackend centred;
  run(centred, [] {
    MenuHandle menu = small_menu(10, 5, "HDR", 12, "Second");
    menu_choose(*menu);
  });
  // Width 12: columns 10 to 21; the header starts at 10 + (12 - 3) / 2 = 14.
  EXPECT_EQ(row_text(centred.snapshots().back().screen, 5).substr(9, 12), "a---HDR----c");
}

// A shadowed window never reaches past column 78 or row 24.
TEST(MenuKit, ShadowedWindowIsCutAtColumn78AndRow24) {
  // By its label of 21 characters the window would reach to 60 + 3 + 21 = 84, and with two items
  // down to row 25. It is cut to 78 and 24, which leaves two columns and one row for the shadow on
  // a screen of 80 by 25.
  HeadlessBackend backend;
  run(backend, [] {
    MenuHandle menu = small_menu(60, 22, "H", 0, "A label of twenty-two");
    menu_choose(*menu);
  });
  const Screen& screen = backend.snapshots().back().screen;
  const auto repeat = [](std::string_view hex, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += hex;
    return text;
  };
  // The text from index 59 on is columns 60 to 80: 19 columns of window and 2 beside it.
  EXPECT_EQ(row_text(screen, 22).substr(59), "a--------H--------c  ");
  EXPECT_EQ(row_text(screen, 23).substr(59), "| First           |  ");
  // The lower frame takes row 24, so the second item has no row left and does not show.
  EXPECT_EQ(row_text(screen, 24).substr(59), "b-----------------d  ");
  // The hexadecimal text has two digits for each cell, hence the doubled index.
  EXPECT_EQ(row_attr_hex(screen, 24).substr(59 * 2), repeat("0F", 19) + repeat("78", 2));
  // The shadow below is shifted two columns to the right: columns 60 and 61 keep 07, columns 62 to
  // 80 are the 19 shadowed cells.
  EXPECT_EQ(row_attr_hex(screen, 25).substr(59 * 2), repeat("07", 2) + repeat("78", 19));
}

TEST(MenuKit, EraseRestoresEverythingBeneathAndTheHelpLine) {
  HeadlessBackend backend;
  backend.keys("\r\r");
  run(backend, [] {
    Screen& screen = console_screen();
    // Character and attribute depend on the position, so a cell that is left out or put back in
    // the wrong place differs from its neighbours. Cell (1, 1), for example, gets 'C' with
    // attribute 1.
    for (int row = 1; row <= screen_rows; ++row)
      for (int column = 1; column <= screen_columns; ++column)
        screen.fill(column, row, column, row, static_cast<std::uint8_t>('A' + (column + row) % 26),
                    static_cast<std::uint8_t>((column * row) & 0x7F));
    // A copy of the screen, taken before the menu draws; screen itself is a reference and goes on
    // changing.
    seen.before_choose = screen;
    MenuHandle menu = small_menu(10, 5, "H", 0, "Second");
    menu_reset(*menu);
    menu_add_item(*menu, "", 1, 1, 0, "");  // nothing is being built: ignored
    seen.keys.push_back(menu_choose(*menu).key);
    menu_erase(*menu, false);
    seen.after_erase = screen;
  });
  // Compares the full screen rather than the area of the window, so the shadow and the help line
  // are covered as well.
  for (int row = 1; row <= screen_rows; ++row) {
    EXPECT_EQ(row_text(seen.after_erase, row), row_text(seen.before_choose, row)) << row;
    EXPECT_EQ(row_attr_hex(seen.after_erase, row), row_attr_hex(seen.before_choose, row)) << row;
  }
  EXPECT_EQ(seen.keys, (std::vector<int>{11}));
}

TEST(MenuKit, CursorPositionShapeAndVisibilityComeBack) {
  HeadlessBackend backend;
  // Enter comes only after 10 ms, so that there is a snapshot of the open menu before the one
  // after its end.
  backend.at(10).keys("\r");
  run(backend, [] {
    move_cursor(5, 7);
    cursor_block();
    MenuHandle menu = small_menu(10, 5, "H", 0, "Second");
    menu_choose(*menu);
  });
  const auto& snapshots = backend.snapshots();
  ASSERT_GE(snapshots.size(), 2u);
  // While the menu is open the cursor is hidden, although the body had made it a visible block.
  EXPECT_FALSE(snapshots.front().screen.cursor_visible());
  const Screen& after = snapshots.back().screen;
  EXPECT_TRUE(after.cursor_visible());
  EXPECT_EQ(after.cursor_shape(), CursorShape::block);
  EXPECT_EQ(after.column(), 5);
  EXPECT_EQ(after.row(), 7);
}

TEST(MenuKit, MenuWithoutItemsGivesBackZero) {
  HeadlessBackend backend;
  run(backend, [] {
    // First a menu without a window, then one with a window but no item. No keys are queued: a
    // menu_choose that waited for input would end the body early and leave fewer than two entries
    // in seen.
    MenuHandle empty = menu_new();
    seen.keys.push_back(menu_choose(*empty).key);
    MenuHandle no_items = menu_new();
    menu_add_window(*no_items, 1, 1, 1, MenuOrientation::vertical, frame, colours, "H");
    seen.keys.push_back(menu_choose(*no_items).key);
  });
  EXPECT_EQ(seen.keys, (std::vector<int>{0, 0}));
}

struct ChoiceCase {
  const char* name;
  // Queued completely before the menu starts; a key with a scan code takes two events, a zero byte
  // and then the code.
  std::vector<InputEvent> input;
  // The number of entries also sets how often menu_choose is called.
  std::vector<int> keys;  // the menu keys given back, one choice after another
  std::vector<std::uint8_t> ending_keys;
};

InputEvent key(std::uint8_t byte) { return InputEvent::of_key(byte); }
// The zero after the kind is the key byte, which a mouse event does not use.
InputEvent press(MouseButton button, int column, int row) {
  return {InputEvent::Kind::mouse_press, 0, button, column, row, {}};
}
InputEvent release(MouseButton button, int column, int row) {
  return {InputEvent::Kind::mouse_release, 0, button, column, row, {}};
}

// The small menu at (10, 5): "First" on row 6, "Second" on row 7 (columns
// 11 to 18), its window "Inner" at (12, 7) with the item on row 8.
const std::vector<ChoiceCase> choice_cases = {
    {"Enter", {key('\r')}, {11}, {13}},
    {"Esc in the top window", {key(27)}, {11}, {27}},
    {"selection letter in either case", {key('f'), key('F')}, {11, 11}, {'f', 'F'}},
    {"a window opens and Esc closes it", {key('s'), key(27), key(0), key(scan::down), key(27)}, {11}, {27}},
    {"Enter in the inner window", {key('s'), key('\r')}, {21}, {13}},
    {"release without press counts", {release(MouseButton::left, 12, 6)}, {11}, {13}},
    {"a click counts at its release",
     {press(MouseButton::left, 12, 6), release(MouseButton::left, 12, 6)},
     {11},
     {13}},
    {"both buttons, released in either order, do nothing",
     {press(MouseButton::left, 12, 6), press(MouseButton::right, 12, 6), release(MouseButton::right, 12, 6),
      release(MouseButton::left, 12, 6), press(MouseButton::right, 12, 6), press(MouseButton::left, 12, 6),
      release(MouseButton::right, 12, 6), release(MouseButton::left, 12, 6), key('\r')},
     {11},
     {13}},
    {"right click is Esc", {press(MouseButton::right, 1, 1), release(MouseButton::right, 1, 1)}, {11}, {27}},
    {"middle button does nothing",
     {press(MouseButton::middle, 12, 7), release(MouseButton::middle, 12, 7), key('\r')},
     {11},
     {13}},
    {"Ctrl-Q then another key uses up both", {key(17), key('x'), key(17), key(0), key(scan::down), key('\r')}, {11},
     {13}},
    {"the inner window's item by mouse",
     {key('s'), press(MouseButton::left, 14, 8), release(MouseButton::left, 14, 8)},
     {21},
     {13}},
    {"a top item beside the open window waits for a second click",
     {key('s'), press(MouseButton::left, 11, 6), release(MouseButton::left, 11, 6), press(MouseButton::left, 11, 6),
      release(MouseButton::left, 11, 6)},
     {11},
     {13}},
};

// Many cases end with a plain Enter to prove that what came before had no effect: after the middle
// button on the second item, a taken click would have opened its window and the Enter would give
// 21 instead of 11.
TEST(MenuKit, KeysAndClicksChoose) {
  // Static, because the lambda below may not capture anything and can still reach a static
  // variable. It must be set before run is called.
  static const ChoiceCase* current = nullptr;
  for (const ChoiceCase& choice : choice_cases) {
    SCOPED_TRACE(choice.name);
    current = &choice;
    HeadlessBackend backend;
    for (const InputEvent& event : choice.input) {
      // Built with a length of one, so that the zero byte in front of a scan code is kept and does
      // not end the string.
      if (event.is_key()) backend.keys(std::string(1, static_cast<char>(event.key)));
      else backend.mouse(event.kind, event.button, event.column, event.row);
    }
    run(backend, [] {
      MenuHandle menu = small_menu(10, 5, "H", 0, "Second");
      detect_mouse(*menu);
      menu_enable_mouse(*menu);
      // The same menu is used again for the next choice, without building or resetting it in
      // between.
      for (std::size_t i = 0; i < current->keys.size(); ++i) {
        const MenuChoice made = menu_choose(*menu);
        seen.keys.push_back(made.key);
        seen.ending_keys.push_back(made.ending_key);
      }
    });
    EXPECT_EQ(seen.keys, choice.keys);
    EXPECT_EQ(seen.ending_keys, choice.ending_keys);
    // Nothing may be left over: this is what shows that Ctrl-Q takes the following key with it,
    // also one made of two bytes.
    EXPECT_EQ(backend.pending_input(), 0u);
  }
}

// Without menu_enable_mouse, clicks are not taken even with a mouse present.
TEST(MenuKit, ClicksNeedTheMouseEnabled) {
  HeadlessBackend backend;
  // The click lies on "Second". Had it counted, its window would be open and Enter would give 21.
  backend.click(12, 7).keys("\r");
  run(backend, [] {
    MenuHandle menu = small_menu(10, 5, "H", 0, "Second");
    detect_mouse(*menu);
    seen.keys.push_back(menu_choose(*menu).key);
  });
  EXPECT_EQ(seen.keys, (std::vector<int>{11}));
}

}  // namespace
