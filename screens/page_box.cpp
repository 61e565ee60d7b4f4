/*
 * Draws the frame first and the text over it, because each middle row of the frame writes blanks
 * across its whole inside.
 */
#include "page_box.h"

#include <string>

#include "console.h"
#include "cp437.h"

namespace {
// The inside covers columns 5 to 74, so a line starting at column 6 has room for 69 characters;
// nothing cuts off a longer one.
constexpr int box_left = 4, box_top = 3, box_bottom = 23, inner_width = 70, text_column = 6;

void draw_page_box() {
  move_cursor(box_left, box_top);
  put_line(cp437("╔") + cp437_repeated("═", inner_width) + cp437("╗"));
  for (int row = box_top + 1; row < box_bottom; ++row) {
    move_cursor(box_left, row);
    put_line(cp437("║") + std::string(inner_width, ' ') + cp437("║▐"));
  }
  move_cursor(box_left, box_bottom);
  put_line(cp437("╚") + cp437_repeated("═", inner_width) + cp437("╝▐"));
  move_cursor(box_left, box_bottom + 1);
  // The leading blank moves the shadow one column right, to columns 5 to 76.
  put_line(" " + cp437_repeated("▀", inner_width + 2));
}

void put_page_lines(std::span<const PageLine> lines) {
  for (const PageLine& line : lines) {
    move_cursor(text_column, line.row);
    put_text(cp437(line.text));
  }
}
}  // namespace

void show_page(int box_colour, std::span<const PageLine> lines) {
  clear_screen();
  set_colour(box_colour);
  draw_page_box();
  set_colour(colour::white);
  put_page_lines(lines);
  set_colour(colour::light_grey);
}
