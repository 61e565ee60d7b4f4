/*
 * Builds a tree of windows, draws it on the console and runs the loop that turns keys and clicks
 * into a choice. The windows live in one vector and refer to each other by index; the building
 * calls act on the window in menu.building. The loop hands each event to on_key or on_mouse, whose
 * handlers move the highlight or open and close windows on the menu.open stack, and tell whether
 * the choice is made. An open window keeps the cells it covered, so windows must close innermost
 * first.
 */
#include "menu.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console.h"

namespace {
constexpr int no_window = -1;

// The position is the row below the window's top edge, and the selection is the place of the hot
// letter in the label; both count from 1.
struct Item {
  std::string label;
  int position = 1;
  int selection = 1;
  int key = 0;
  std::string help;
  int window = no_window;  // the window hanging from this item
};

// What a window covered while it is open.
struct Saved {
  ScreenArea help_line;
  ScreenArea area;  // the window and its shadow
};

struct Window {
  int left = 1, top = 1, help_row = 1;
  MenuFrame frame{};
  MenuColours colours{};
  std::string header;
  bool shadow = false;
  int width = 0;  // 0: as wide as the longest label needs
  std::vector<Item> items;
  // While the menu is built this is the item added last, which is how menu_add_window finds the
  // item a new window hangs from.
  std::size_t highlighted = 0;
  int parent = no_window;
  // Holds a value from open_window until close_window, which dereferences it unchecked.
  std::optional<Saved> saved;
};
}  // namespace

struct Menu {
  std::vector<Window> windows;
  int building = no_window;
  std::vector<int> open;  // the open windows, outermost first
  bool mouse_present = false;
  bool mouse_enabled = false;
};

// The header only declares Menu, so the delete has to stand here, where the type is complete.
void MenuDeleter::operator()(Menu* menu) const { delete menu; }

namespace {
// Two frame columns and a blank on either side of the longest label: with left 5 and a label of
// 10, right is 18. A set width can widen the window but not narrow it below its labels. A shadow
// needs two more columns, so the edge then stops short of the screen's.
int right_of(const Window& window) {
  std::size_t longest = 0;
  for (const Item& item : window.items) longest = std::max(longest, item.label.size());
  int right = window.left + 3 + static_cast<int>(longest);
  if (window.width > 0) right = std::max(right, window.left + window.width - 1);
  if (window.shadow) right = std::min(right, screen_columns - 2);
  return right;
}

// The bottom edge lies one row below the deepest item, not below the number of items, as positions
// may leave gaps: top 3 with a deepest position of 4 gives 8. A shadow keeps one screen row free
// beneath.
int bottom_of(const Window& window) {
  int deepest = 0;
  for (const Item& item : window.items) deepest = std::max(deepest, item.position);
  int bottom = window.top + deepest + 1;
  if (window.shadow) bottom = std::min(bottom, screen_rows - 1);
  return bottom;
}

int item_row(const Window& window, const Item& item) { return window.top + item.position; }

Screen& screen() { return console_screen(); }

// Cuts or fills to exactly the width, so that a shorter text wipes out the whole of a longer one
// before it.
std::string padded(std::string_view text, std::size_t width) {
  std::string line(text.substr(0, width));
  line.resize(width, ' ');
  return line;
}

// The window must have items; the highlight is used as an index without a test.
void draw_help_line(const Window& window) {
  const Item& item = window.items[window.highlighted];
  screen().write_at(1, window.help_row, padded(item.help, screen_columns), window.colours.help_line);
}

void draw_item(const Window& window, std::size_t index) {
  const Item& item = window.items[index];
  const int row = item_row(window, item);
  const int right = right_of(window);
  // When the shadow has pulled the bottom edge up, items on or below that edge are left out, or
  // they would overwrite the frame.
  if (row >= bottom_of(window)) return;
  const int inside = right - window.left - 1;
  if (inside <= 0) return;
  const std::string text = padded(" " + item.label, static_cast<std::size_t>(inside));
  if (index == window.highlighted) {
    screen().write_at(window.left + 1, row, text, window.colours.highlight);
    return;
  }
  screen().write_at(window.left + 1, row, text, window.colours.body);
  // The leading blank moves the label one cell right, so letter 1 stands at left + 2. A selection
  // of inside - 1 falls on the last inner column; a larger one would colour the frame.
  if (item.selection >= 1 && item.selection < inside)
    screen().set_attrs(window.left + 1 + item.selection, row, 1, window.colours.selection);
}

void draw_frame(const Window& window, int right, int bottom) {
  const std::uint8_t attr = window.colours.frame;
  const auto& f = window.frame;
  const int inside = right - window.left - 1;
  // A negative width turned into std::size_t would ask for a gigantic string, hence the floor of
  // 0.
  const std::string edge(static_cast<std::size_t>(std::max(inside, 0)), static_cast<char>(f[4]));
  screen().write_at(window.left, window.top, std::string(1, static_cast<char>(f[0])) + edge, attr);
  screen().write_at(right, window.top, std::string(1, static_cast<char>(f[2])), attr);
  screen().write_at(window.left, bottom, std::string(1, static_cast<char>(f[1])) + edge, attr);
  screen().write_at(right, bottom, std::string(1, static_cast<char>(f[3])), attr);
  for (int row = window.top + 1; row < bottom; ++row) {
    screen().write_at(window.left, row, std::string(1, static_cast<char>(f[5])), attr);
    screen().write_at(right, row, std::string(1, static_cast<char>(f[5])), attr);
  }
}

void draw_header(const Window& window, int right) {
  const int width = right - window.left + 1;
  const std::string_view header = std::string_view(window.header).substr(0, static_cast<std::size_t>(width));
  // An odd remainder goes to the right: a header of 9 in a width of 20 gets 5 cells before it and
  // 6 after.
  const int column = window.left + (width - static_cast<int>(header.size())) / 2;
  screen().write_at(column, window.top, header, window.colours.header);
}

// Colours the shadow cells; their characters stay.
void draw_shadow(const Window& window, int right, int bottom) {
  const std::uint8_t attr = window.colours.shadow;
  // The lower strip starts two columns in and ends at right + 2, level with the outer edge of the
  // side strip, which is two columns wide and starts a row below the top.
  screen().set_attrs(window.left + 2, bottom + 1, right - window.left + 1, attr);
  for (int row = window.top + 1; row <= bottom; ++row) screen().set_attrs(right + 1, row, 2, attr);
}

void open_window(Menu& menu, int index) {
  Window& window = menu.windows[static_cast<std::size_t>(index)];
  const int right = right_of(window);
  const int bottom = bottom_of(window);
  const int shade = window.shadow ? 2 : 0;
  Saved saved;
  // The help line is saved and blanked before the window's area is saved. Should the two overlap,
  // the area holds the blanked row, which is why close_window puts the area back first and the
  // help line last.
  saved.help_line = screen().save(1, window.help_row, screen_columns, window.help_row);
  screen().fill(1, window.help_row, screen_columns, window.help_row, ' ', window.colours.help_line);
  // The shadow adds two columns but a single row, shade / 2, and its cells must be saved with the
  // window's.
  saved.area = screen().save(window.left, window.top, right + shade, bottom + shade / 2);
  window.saved = std::move(saved);
  screen().fill(window.left, window.top, right, bottom, ' ', window.colours.body);
  draw_frame(window, right, bottom);
  draw_header(window, right);
  if (window.shadow) draw_shadow(window, right, bottom);
  for (std::size_t i = 0; i < window.items.size(); ++i) draw_item(window, i);
  if (!window.items.empty()) draw_help_line(window);
  menu.open.push_back(index);
}

void close_window(Menu& menu) {
  Window& window = menu.windows[static_cast<std::size_t>(menu.open.back())];
  screen().restore(window.saved->area);
  screen().restore(window.saved->help_line);
  window.saved.reset();
  menu.open.pop_back();
}

// The new index is stored before drawing because draw_item picks its colours by it: the item left
// behind is then drawn plain. With the same index twice, the item is just drawn again as
// highlighted.
void highlight(Window& window, std::size_t index) {
  const std::size_t left_item = window.highlighted;
  window.highlighted = index;
  draw_item(window, left_item);
  draw_item(window, index);
  draw_help_line(window);
}

// What a key or click asks of the menu loop in menu_choose.
enum class Outcome { go_on, chosen };

// Enter on the highlighted item: a window hanging from it opens, any other
// item is chosen.
Outcome take_highlighted(Menu& menu) {
  const Window& window = menu.windows[static_cast<std::size_t>(menu.open.back())];
  const int hanging = window.items[window.highlighted].window;
  if (hanging == no_window) return Outcome::chosen;
  // An empty window stays shut: the key handlers index its highlighted item and divide by its item
  // count.
  if (menu.windows[static_cast<std::size_t>(hanging)].items.empty()) return Outcome::go_on;
  open_window(menu, hanging);
  return Outcome::go_on;
}

Window& current_window(Menu& menu) { return menu.windows[static_cast<std::size_t>(menu.open.back())]; }

// The first match in the order of adding wins when two items share a letter. Items whose selection
// lies outside the label have no letter and are passed over.
std::optional<std::size_t> item_with_selection(const Window& window, std::uint8_t key) {
  // The bytes are unsigned because std::tolower is undefined for negative values other than EOF,
  // which a plain char above 127 may become.
  const auto folded = [](std::uint8_t ch) { return std::tolower(ch); };
  for (std::size_t i = 0; i < window.items.size(); ++i) {
    const Item& item = window.items[i];
    if (item.selection < 1 || item.selection > static_cast<int>(item.label.size())) continue;
    const auto ch = static_cast<std::uint8_t>(item.label[static_cast<std::size_t>(item.selection - 1)]);
    if (folded(ch) == folded(key)) return i;
  }
  return std::nullopt;
}

// Waits for the second half of a key sequence; mouse events that arrive meanwhile are dropped.
std::uint8_t next_key() {
  for (;;) {
    const InputEvent event = read_event();
    if (event.is_key()) return event.key;
  }
}

Outcome on_move(Menu& menu, int step) {
  Window& window = current_window(menu);
  const int count = static_cast<int>(window.items.size());
  // Adding the count keeps the sum from going negative, so the highlight wraps: from item 0 of 5,
  // a step of -1 gives (0 + 5 - 1) % 5 = 4. The order is that of adding, not of the rows.
  highlight(window, static_cast<std::size_t>((static_cast<int>(window.highlighted) + count + step) % count));
  return Outcome::go_on;
}

Outcome on_first(Menu& menu) {
  highlight(current_window(menu), 0);
  return Outcome::go_on;
}

Outcome on_last(Menu& menu) {
  Window& window = current_window(menu);
  highlight(window, window.items.size() - 1);
  return Outcome::go_on;
}

// Left and Right open the bank window of a top-window item, nothing more.
Outcome on_sideways(Menu& menu) {
  const Window& window = current_window(menu);
  // The outcome can be dropped: the item has a window hanging from it, so take_highlighted cannot
  // answer chosen.
  if (menu.open.size() == 1 && window.items[window.highlighted].window != no_window) take_highlighted(menu);
  return Outcome::go_on;
}

Outcome on_escape(Menu& menu) {
  // Escape in the top window ends the choice and still returns the highlighted item's key; the
  // caller tells it from Enter by ending_key.
  if (menu.open.size() == 1) return Outcome::chosen;
  close_window(menu);
  return Outcome::go_on;
}

Outcome on_selection(Menu& menu, std::uint8_t key) {
  Window& window = current_window(menu);
  const auto index = item_with_selection(window, key);
  if (!index) return Outcome::go_on;
  highlight(window, *index);
  return take_highlighted(menu);
}

Outcome on_extended(Menu& menu, std::uint8_t scan_code) {
  switch (scan_code) {
    case scan::up: return on_move(menu, -1);
    case scan::down: return on_move(menu, 1);
    case scan::home: return on_first(menu);
    case scan::end: return on_last(menu);
    case scan::left:
    case scan::right: return on_sideways(menu);
    default: return Outcome::go_on;  // F1 and the rest do nothing
  }
}

// Ctrl-Q then R (Home) or C (End), with or without Ctrl, in either case.
Outcome on_quick(Menu& menu) {
  const std::uint8_t key = next_key();
  if (key == key_code::extended) next_key();  // an extended key is used up whole
  if (key == key_code::ctrl_r || key == 'r' || key == 'R') return on_first(menu);
  if (key == key_code::ctrl_c || key == 'c' || key == 'C') return on_last(menu);
  return Outcome::go_on;
}

Outcome on_key(Menu& menu, std::uint8_t key) {
  switch (key) {
    // An extended key comes as a prefix and a scan code, so a second key is read here. None of
    // these keys ends the choice, so the prefix does not become an ending_key.
    case key_code::extended: return on_extended(menu, next_key());
    case key_code::ctrl_e:
    case key_code::ctrl_w: return on_move(menu, -1);
    case key_code::ctrl_x:
    case key_code::ctrl_z: return on_move(menu, 1);
    case key_code::ctrl_s:
    case key_code::ctrl_d: return on_sideways(menu);
    case key_code::ctrl_q: return on_quick(menu);
    case key_code::enter: return take_highlighted(menu);
    case key_code::escape: return on_escape(menu);
    default: break;
  }
  if (key >= 32 && key <= 126) return on_selection(menu, key);
  return Outcome::go_on;
}

// The whole inner width of a row belongs to its item, blanks included; the frame does not, nor do
// rows cut off at the bottom edge.
std::optional<std::size_t> item_at(const Window& window, int column, int row) {
  const int right = right_of(window);
  if (column < window.left + 1 || column > right - 1) return std::nullopt;
  for (std::size_t i = 0; i < window.items.size(); ++i)
    if (item_row(window, window.items[i]) == row && row < bottom_of(window)) return i;
  return std::nullopt;
}

Outcome on_left_click(Menu& menu, int column, int row) {
  Window& window = current_window(menu);
  // The innermost window is asked first, since it may cover items of the top window.
  if (const auto index = item_at(window, column, row)) {
    highlight(window, *index);
    return take_highlighted(menu);
  }
  if (menu.open.size() == 1) return Outcome::go_on;
  Window& top = menu.windows[static_cast<std::size_t>(menu.open.front())];
  const auto index = item_at(top, column, row);
  // A click on the item whose window is already the innermost open one changes nothing, which
  // spares closing and reopening it.
  if (!index || top.items[*index].window == menu.open.back()) return Outcome::go_on;
  while (menu.open.size() > 1) close_window(menu);
  // The other windows must be closed by now: closing puts back saved cells and the old help line,
  // which would overwrite this highlight. An item without a window is highlighted here but not
  // chosen.
  highlight(top, *index);
  if (top.items[*index].window != no_window) take_highlighted(menu);
  return Outcome::go_on;
}

// The buttons held down since all were last up; a click counts when the last
// of them is released, and two at once count as both (which does nothing).
struct Buttons {
  bool held[3] = {};
  bool pressed[3] = {};
};

Outcome on_mouse(Menu& menu, Buttons& buttons, const InputEvent& event) {
  const auto button = static_cast<std::size_t>(event.button);
  if (button >= 3) return Outcome::go_on;
  if (event.kind == InputEvent::Kind::mouse_press) {
    buttons.held[button] = buttons.pressed[button] = true;
    return Outcome::go_on;
  }
  buttons.held[button] = false;
  // The release marks the button as well, so a release whose press was not seen still counts as a
  // click.
  buttons.pressed[button] = true;
  // With left and right both down, releasing left ends here as right is still held; releasing
  // right then finds both pressed and does nothing.
  if (buttons.held[0] || buttons.held[1] || buttons.held[2]) return Outcome::go_on;
  const bool left = buttons.pressed[0], right = buttons.pressed[1], middle = buttons.pressed[2];
  // Cleared once the flags are copied out, so that the next click starts afresh.
  buttons = Buttons{};
  if (middle || (left && right)) return Outcome::go_on;
  if (left) return on_left_click(menu, event.column, event.row);
  return on_escape(menu);
}

// Hides the text cursor while the menu is chosen from, and puts its
// position, shape and visibility back afterwards, however the choice ends.
class HiddenCursor {
 public:
  HiddenCursor()
      : column_(screen().column()), row_(screen().row()), shape_(screen().cursor_shape()),
        visible_(screen().cursor_visible()) {
    screen().set_cursor_visible(false);
  }
  ~HiddenCursor() {
    screen().move_cursor(column_, row_);
    screen().set_cursor_shape(shape_);
    screen().set_cursor_visible(visible_);
  }
  // A copy would put the cursor back a second time, at its own end.
  HiddenCursor(const HiddenCursor&) = delete;
  HiddenCursor& operator=(const HiddenCursor&) = delete;

 private:
  int column_, row_;
  CursorShape shape_;
  bool visible_;
};

MenuChoice choose(Menu& menu) {
  // The handlers index the highlighted item unchecked, so a menu without items in its top window
  // is answered with key 0 before any event is read.
  if (menu.windows.empty() || menu.windows.front().items.empty()) return {0, 0};
  // Windows left open by an earlier choice stay in use, and the new choice goes on in the
  // innermost of them.
  if (menu.open.empty()) open_window(menu, 0);
  Buttons buttons;
  for (;;) {
    const InputEvent event = read_event();
    Outcome outcome = Outcome::go_on;
    std::uint8_t ending_key = key_code::enter;
    if (event.is_key()) {
      ending_key = event.key;
      outcome = on_key(menu, event.key);
    } else if (menu.mouse_present && menu.mouse_enabled) {
      // A right click acts as Escape, so it is reported as that key too.
      ending_key = event.button == MouseButton::right ? key_code::escape : key_code::enter;
      outcome = on_mouse(menu, buttons, event);
    }
    if (outcome == Outcome::chosen) {
      // Looked up after the handler has run, since it may have moved the highlight; an index or
      // reference taken before would be stale.
      const Window& window = current_window(menu);
      return {window.items[window.highlighted].key, ending_key};
    }
  }
}
}  // namespace

MenuHandle menu_new() { return MenuHandle(new Menu); }

void menu_add_window(Menu& menu, int left, int top, int help_row, MenuOrientation, const MenuFrame& frame,
                     const MenuColours& colours, std::string_view header) {
  Window window;
  window.left = left;
  window.top = top;
  window.help_row = help_row;
  window.frame = frame;
  window.colours = colours;
  window.header = header;
  window.parent = menu.building;
  const int index = static_cast<int>(menu.windows.size());
  if (menu.building != no_window) {
    Window& parent = menu.windows[static_cast<std::size_t>(menu.building)];
    // An item holds one window, so a second one added behind the same item takes the first one's
    // place.
    if (!parent.items.empty()) parent.items[parent.highlighted].window = index;
  }
  // The push may move all windows in memory, so the reference to the parent must be done with
  // before it.
  menu.windows.push_back(std::move(window));
  menu.building = index;
}

void menu_window_mode(Menu& menu, bool, bool shadow, bool) {
  if (menu.building != no_window) menu.windows[static_cast<std::size_t>(menu.building)].shadow = shadow;
}

void menu_window_width(Menu& menu, int width) {
  if (menu.building != no_window) menu.windows[static_cast<std::size_t>(menu.building)].width = width;
}

void menu_add_item(Menu& menu, std::string_view label, int display_position, int selection_position, int key,
                   std::string_view help) {
  if (menu.building == no_window) return;
  Window& window = menu.windows[static_cast<std::size_t>(menu.building)];
  window.items.push_back(Item{std::string(label), display_position, selection_position, key, std::string(help)});
  // Since each added item takes the highlight, a finished window starts on its last item unless
  // menu_reset is called.
  window.highlighted = window.items.size() - 1;
}

void menu_end_window(Menu& menu) {
  // After the top window has ended nothing is being built, and the calls that set the mode or
  // width or add an item do nothing.
  if (menu.building != no_window) menu.building = menu.windows[static_cast<std::size_t>(menu.building)].parent;
}

void menu_reset(Menu& menu) {
  // Sets the indexes without drawing, which is why menu_erase calls it after the windows are
  // closed.
  for (Window& window : menu.windows) window.highlighted = 0;
}

MenuChoice menu_choose(Menu& menu) {
  // Made first and so destroyed last; cursor and Ctrl-C handling are also put back when an
  // exception leaves the loop.
  HiddenCursor hidden;
  // Ctrl-Q Ctrl-C is End while the menu is chosen from, and only then.
  const CtrlCAfterKey quick_end(key_code::ctrl_q);
  try {
    return choose(menu);
  } catch (const std::bad_alloc&) {
    // Running out of memory is answered like an empty menu; other exceptions go on to the caller.
    // Windows opened so far stay open until menu_erase.
    return {0, 0};
  }
}

void menu_erase(Menu& menu, bool reset_highlights) {
  while (!menu.open.empty()) close_window(menu);
  if (reset_highlights) menu_reset(menu);
}

bool detect_mouse(Menu& menu) {
  menu.mouse_present = console_detect_mouse();
  // Each detection switches the clicks off again, so menu_enable_mouse has to be called after it.
  menu.mouse_enabled = false;
  return menu.mouse_present;
}

// The terminal draws its own pointer over the screen; there is nothing to show.
void show_pointer() {}

// This alone is not enough: the loop also wants mouse_present, which detect_mouse sets.
void menu_enable_mouse(Menu& menu) { menu.mouse_enabled = true; }
