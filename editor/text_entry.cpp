#include "text_entry.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"
#include "cp437.h"
#include "text_store.h"

namespace {
constexpr int grid_rows = 10, grid_columns = 50;

enum class Mode { insert, overwrite };

// The cursor cell of one opening; position p = (row - 1) * 50 + column.
int grid_row = 1, grid_column = 1;
Mode mode = Mode::insert;

int cursor_position() { return (grid_row - 1) * grid_columns + grid_column; }

bool accepted(int ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  for (const char other : std::string_view(" =?/.,-"))
    if (ch == other) return true;
  return false;
}

void put_line_at(int column, int row, const std::string& bytes) {
  move_cursor(column, row);
  put_line(bytes);
}

void put_text_at(int column, int row, const std::string& bytes) {
  move_cursor(column, row);
  put_text(bytes);
}

void draw_frame() {
  put_line_at(20, 3, "TEXTEINGABE");
  put_line_at(5, 20, "Eingabe mit <RETURN> beenden.");
  put_line_at(4, 6, cp437("╔") + cp437_repeated("═", grid_columns) + cp437("╗"));
  for (int row = 7; row <= 16; ++row) put_line_at(4, row, cp437("║") + std::string(grid_columns, ' ') + cp437("║"));
  put_line_at(4, 17, cp437("╚") + cp437_repeated("═", grid_columns) + cp437("╝"));
}

void show_mode() {
  put_text_at(60, 6, "Mode");
  put_text_at(60, 7, mode == Mode::insert ? cp437("Einfügen      ") : cp437("Überschreiben"));
}

void draw_character_list() {
  constexpr std::array<const char*, 6> list{"abcdefghijklm", "nopqrstuvwxyz", "ABCDEFGHIJKLM",
                                            "NOPQRSTUVWXYZ", "0123456789",    "?  = / . , -"};
  put_text_at(60, 10, "Zeichen:");
  for (int i = 0; i < 6; ++i) put_text_at(60, 11 + i, list[i]);
}

void advance_cell() {
  if (++grid_column > grid_columns) {
    grid_column = 1;
    if (++grid_row > grid_rows) grid_row = 1;
  }
}

void go_back_cell() {
  if (--grid_column < 1) {
    grid_column = grid_columns;
    if (--grid_row < 1) grid_row = grid_rows;
  }
}

void toggle_mode() {
  if (mode == Mode::insert) {
    mode = Mode::overwrite;
    cursor_block();
  } else {
    mode = Mode::insert;
    cursor_normal();
  }
  show_mode();
}

void act_on_extended_key(int scan_code) {
  switch (scan_code) {
    case scan::down:
      grid_row = grid_row == grid_rows ? 1 : grid_row + 1;
      break;
    case scan::up:
      grid_row = grid_row == 1 ? grid_rows : grid_row - 1;
      break;
    case scan::left:
      grid_column = grid_column == 1 ? grid_columns : grid_column - 1;
      break;
    case scan::right:
      grid_column = grid_column == grid_columns ? 1 : grid_column + 1;
      break;
    case scan::home:
      grid_row = 1;
      grid_column = 1;
      break;
    case scan::end:
      grid_row = grid_rows;
      grid_column = grid_columns;
      break;
    case scan::insert:
      toggle_mode();
      break;
    default:
      break;
  }
}

// Cells from..499 move one to the right; the character in cell 500 is lost.
void open_gap(int slot, int from) {
  for (int position = text_cells; position > from; --position) text_cell(slot, position) = text_cell(slot, position - 1);
}

// Cells from+1..500 move one to the left; cell 500 becomes a space.
void close_gap(int slot, int from) {
  for (int position = from; position < text_cells; ++position) text_cell(slot, position) = text_cell(slot, position + 1);
  text_cell(slot, text_cells) = ' ';
}

// An accepted character at the cursor, which moves on.
void type_character(int slot, int ch) {
  const int p = cursor_position();
  if (mode == Mode::insert) open_gap(slot, p);
  text_cell(slot, p) = static_cast<std::uint8_t>(ch);
  advance_cell();
}

void insert_key(int slot, int ch) {
  const int p = cursor_position();
  if (accepted(ch)) {
    type_character(slot, ch);
  } else if (ch == key_code::backspace) {
    close_gap(slot, p >= 2 ? p - 1 : 1);
    go_back_cell();
  } else {
    return;
  }
  redraw_grid(slot);
}

// Backspace blanks the cell before the cursor and steps back onto it, as a
// typewriter would; at the first cell there is nothing before it to blank.
void overwrite_key(int slot, int ch) {
  const int p = cursor_position();
  if (accepted(ch)) {
    type_character(slot, ch);
  } else if (ch == key_code::backspace && p >= 2) {
    go_back_cell();
    text_cell(slot, p - 1) = ' ';
  }
  redraw_grid(slot);
}

// A paste is typed as its characters would be, a line break as one space,
// and nothing else of it acts as a key. It stops after the last cell rather
// than going round to the first.
void paste_into(int slot, const std::string& text) {
  for (const char pasted : text) {
    const int ch = pasted == '\n' ? ' ' : static_cast<std::uint8_t>(pasted);
    if (!accepted(ch)) continue;
    const bool last_cell = cursor_position() == text_cells;
    type_character(slot, ch);
    if (last_cell) break;
  }
  redraw_grid(slot);
}

void run_key_loop(int slot) {
  for (;;) {
    move_cursor(grid_column + 4, grid_row + 6);
    const KeyOrPaste input = read_key_or_paste();
    if (input.paste) {
      paste_into(slot, *input.paste);
      continue;
    }
    const int ch = input.key;
    if (ch == key_code::extended) {
      act_on_extended_key(read_key());
      continue;
    }
    if (mode == Mode::insert)
      insert_key(slot, ch);
    else
      overwrite_key(slot, ch);
    if (ch == key_code::enter) return;
  }
}
}  // namespace

void edit_text(int slot) {
  clear_screen();
  draw_frame();
  grid_row = 1;
  grid_column = 1;
  mode = Mode::insert;
  cursor_normal();
  redraw_grid(slot);
  show_mode();
  draw_character_list();
  run_key_loop(slot);
}

void redraw_grid(int slot) {
  set_colour(colour::white);
  for (int p = 1; p <= text_cells; ++p) {
    move_cursor(5 + (p - 1) % grid_columns, 7 + (p - 1) / grid_columns);
    put_char(text_cell(slot, p));
  }
  set_colour(colour::light_grey);
}
