/*
 * Holds the text grid in memory and changes it in two ways. put works at the cursor, moving it and
 * scrolling when needed; write_at, fill, set_attrs and restore take explicit positions and leave
 * the cursor alone. Changes to cells or cursor raise version_, which may also rise when nothing
 * changed, as for a bell, so only an equal count is proof.
 */
#include "screen.h"

#include <algorithm>

namespace {
constexpr std::uint8_t carriage_return = 13, line_feed = 10, backspace = 8, bell_byte = 7;

bool on_screen(int column, int row) {
  return column >= 1 && column <= screen_columns && row >= 1 && row <= screen_rows;
}
}  // namespace

void Screen::reset() {
  attr_ = light_grey_on_black;
  shape_ = CursorShape::normal;
  cursor_visible_ = true;
  // Comes after attr_ is set, because clear blanks with it; clear also raises version_ for the
  // whole reset.
  clear();
}

void Screen::set_cursor_shape(CursorShape shape) {
  ++version_;
  shape_ = shape;
}

void Screen::set_cursor_visible(bool visible) {
  ++version_;
  cursor_visible_ = visible;
}

void Screen::clear() {
  ++version_;
  for (auto& line : cells_) line.fill(Cell{' ', attr_});
  column_ = row_ = 1;
}

void Screen::move_cursor(int column, int row) {
  if (!on_screen(column, row)) return;
  ++version_;
  column_ = column;
  row_ = row;
}

// Leaves version_ to put, which has raised it before coming here through advance_line.
void Screen::scroll_up() {
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(Cell{' ', attr_});
}

void Screen::advance_line() {
  if (row_ == screen_rows) {
    scroll_up();
  } else {
    ++row_;
  }
}

bool Screen::put(std::uint8_t ch) {
  ++version_;
  switch (ch) {
    case carriage_return:
      column_ = 1;
      return false;
    case line_feed:
      advance_line();
      return false;
    case backspace:
      if (column_ > 1) --column_;
      return false;
    case bell_byte:
      return true;
    default:
      cell(column_, row_) = Cell{ch, attr_};
      // The wrap is immediate: a byte at 80, 25 is stored, then the grid scrolls and the cursor
      // stands at 1, 25.
      if (++column_ > screen_columns) {
        column_ = 1;
        advance_line();
      }
      return false;
  }
}

void Screen::write_at(int column, int row, std::string_view cp437, std::uint8_t attr) {
  if (row < 1 || row > screen_rows) return;
  ++version_;
  for (unsigned char ch : cp437) {
    if (column > screen_columns) break;
    // Text starting left of the screen is cut, not shifted: "abc" at column -1 shows only 'c', in
    // column 1.
    if (column >= 1) cell(column, row) = Cell{ch, attr};
    ++column;
  }
}

void Screen::fill(int left, int top, int right, int bottom, std::uint8_t ch, std::uint8_t attr) {
  ++version_;
  for (int row = std::max(top, 1); row <= std::min(bottom, screen_rows); ++row)
    for (int column = std::max(left, 1); column <= std::min(right, screen_columns); ++column)
      cell(column, row) = Cell{ch, attr};
}

void Screen::set_attrs(int column, int row, int count, std::uint8_t attr) {
  if (row < 1 || row > screen_rows) return;
  ++version_;
  for (int c = std::max(column, 1); c < column + count && c <= screen_columns; ++c) cell(c, row).attr = attr;
}

// A rectangle wholly off the screen, such as left 90, ends with left above right and no cells, so
// restoring it draws nothing.
ScreenArea Screen::save(int left, int top, int right, int bottom) const {
  ScreenArea area{std::max(left, 1), std::max(top, 1), std::min(right, screen_columns),
                  std::min(bottom, screen_rows), {}};
  for (int row = area.top; row <= area.bottom; ++row)
    for (int column = area.left; column <= area.right; ++column) area.cells.push_back(at(column, row));
  return area;
}

void Screen::restore(const ScreenArea& area) {
  ++version_;
  // Reads the cells in the order save stored them, without bounds checks, so the area must come
  // unchanged from save.
  auto saved = area.cells.begin();
  for (int row = area.top; row <= area.bottom; ++row)
    for (int column = area.left; column <= area.right; ++column) cell(column, row) = *saved++;
}
