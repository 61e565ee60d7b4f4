// The 80x25 PC text screen: a grid of code page 437 bytes with PC attributes,
// the cursor and the rules of writing to it. All console semantics live here
// so that the headless tests exercise the same code the users run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

// A PC attribute is background * 16 + foreground.
inline constexpr std::uint8_t light_grey_on_black = 0x07;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = light_grey_on_black;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { normal, block };

// A saved rectangle of cells, 1-based and inclusive.
struct ScreenArea {
  int left = 1, top = 1, right = 0, bottom = 0;
  std::vector<Cell> cells;
};

class Screen {
 public:
  Screen() { reset(); }

  // A fresh screen: blank, light grey on black, cursor home, normal shape.
  void reset();

  const Cell& at(int column, int row) const { return cells_[row - 1][column - 1]; }
  // Counts every change of the cells or the cursor, so that an unchanged
  // screen need not be compared to be known unchanged.
  std::uint64_t version() const { return version_; }

  int column() const { return column_; }
  int row() const { return row_; }
  std::uint8_t attr() const { return attr_; }
  void set_attr(std::uint8_t attr) { attr_ = attr; }
  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(CursorShape shape);
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_visible(bool visible);

  // Blanks every cell in the current attribute; cursor to 1, 1.
  void clear();
  // Places the cursor; a position off the screen is ignored.
  void move_cursor(int column, int row);
  // Writes one byte at the cursor with the control rules of the PC console
  // (CR, LF, BS; BEL writes nothing). Returns true for a bell.
  bool put(std::uint8_t ch);

  // Kit operations for the menu: no cursor movement, no control rules.
  void write_at(int column, int row, std::string_view cp437, std::uint8_t attr);
  void fill(int left, int top, int right, int bottom, std::uint8_t ch, std::uint8_t attr);
  void set_attrs(int column, int row, int count, std::uint8_t attr);
  ScreenArea save(int left, int top, int right, int bottom) const;
  void restore(const ScreenArea& area);

 private:
  Cell& cell(int column, int row) { return cells_[row - 1][column - 1]; }
  void advance_line();
  void scroll_up();

  std::array<std::array<Cell, screen_columns>, screen_rows> cells_{};
  int column_ = 1, row_ = 1;
  std::uint8_t attr_ = light_grey_on_black;
  CursorShape shape_ = CursorShape::normal;
  bool cursor_visible_ = true;
  std::uint64_t version_ = 0;
};
