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

// One opening of the screen: the text, the cursor cell and the mode, which
// start afresh each time. Position p = (row - 1) * 50 + column.
struct Entry {
  int slot;
  int row = 1, column = 1;
  Mode mode = Mode::insert;

  int cursor_position() const { return (row - 1) * grid_columns + column; }
};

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

void show_mode(Mode mode) {
  put_text_at(60, 6, "Mode");
  put_text_at(60, 7, mode == Mode::insert ? cp437("Einfügen      ") : cp437("Überschreiben"));
}

void draw_character_list() {
  constexpr std::array<const char*, 6> list{"abcdefghijklm", "nopqrstuvwxyz", "ABCDEFGHIJKLM",
                                            "NOPQRSTUVWXYZ", "0123456789",    "?  = / . , -"};
  put_text_at(60, 10, "Zeichen:");
  for (int i = 0; i < 6; ++i) put_text_at(60, 11 + i, list[i]);
}

void advance_cell(Entry& entry) {
  if (++entry.column > grid_columns) {
    entry.column = 1;
    if (++entry.row > grid_rows) entry.row = 1;
  }
}

void go_back_cell(Entry& entry) {
  if (--entry.column < 1) {
    entry.column = grid_columns;
    if (--entry.row < 1) entry.row = grid_rows;
  }
}

void toggle_mode(Entry& entry) {
  if (entry.mode == Mode::insert) {
    entry.mode = Mode::overwrite;
    cursor_block();
  } else {
    entry.mode = Mode::insert;
    cursor_normal();
  }
  show_mode(entry.mode);
}

void act_on_extended_key(Entry& entry, int scan_code) {
  switch (scan_code) {
    case scan::down:
      entry.row = entry.row == grid_rows ? 1 : entry.row + 1;
      break;
    case scan::up:
      entry.row = entry.row == 1 ? grid_rows : entry.row - 1;
      break;
    case scan::left:
      entry.column = entry.column == 1 ? grid_columns : entry.column - 1;
      break;
    case scan::right:
      entry.column = entry.column == grid_columns ? 1 : entry.column + 1;
      break;
    case scan::home:
      entry.row = 1;
      entry.column = 1;
      break;
    case scan::end:
      entry.row = grid_rows;
      entry.column = grid_columns;
      break;
    case scan::insert:
      toggle_mode(entry);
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
void type_character(Entry& entry, int ch) {
  const int p = entry.cursor_position();
  if (entry.mode == Mode::insert) open_gap(entry.slot, p);
  text_cell(entry.slot, p) = static_cast<std::uint8_t>(ch);
  advance_cell(entry);
}

void insert_key(Entry& entry, int ch) {
  const int p = entry.cursor_position();
  if (accepted(ch)) {
    type_character(entry, ch);
  } else if (ch == key_code::backspace) {
    close_gap(entry.slot, p >= 2 ? p - 1 : 1);
    go_back_cell(entry);
  } else {
    return;
  }
  redraw_grid(entry.slot);
}

// Backspace blanks the cell before the cursor and steps back onto it, as a
// typewriter would; at the first cell there is nothing before it to blank.
void overwrite_key(Entry& entry, int ch) {
  const int p = entry.cursor_position();
  if (accepted(ch)) {
    type_character(entry, ch);
  } else if (ch == key_code::backspace && p >= 2) {
    go_back_cell(entry);
    text_cell(entry.slot, p - 1) = ' ';
  }
  redraw_grid(entry.slot);
}

// A paste is typed as its characters would be, a line break as one space,
// and nothing else of it acts as a key. It stops after the last cell rather
// than going round to the first.
void paste_into(Entry& entry, const std::string& text) {
  for (const char pasted : text) {
    const int ch = pasted == '\n' ? ' ' : static_cast<std::uint8_t>(pasted);
    if (!accepted(ch)) continue;
    const bool last_cell = entry.cursor_position() == text_cells;
    type_character(entry, ch);
    if (last_cell) break;
  }
  redraw_grid(entry.slot);
}

void run_key_loop(Entry& entry) {
  for (;;) {
    move_cursor(entry.column + 4, entry.row + 6);
    const KeyOrPaste input = read_key_or_paste();
    if (input.paste) {
      paste_into(entry, *input.paste);
      continue;
    }
    const int ch = input.key;
    if (ch == key_code::extended) {
      act_on_extended_key(entry, read_key());
      continue;
    }
    if (entry.mode == Mode::insert)
      insert_key(entry, ch);
    else
      overwrite_key(entry, ch);
    if (ch == key_code::enter) return;
  }
}
}  // namespace

void edit_text(int slot) {
  clear_screen();
  draw_frame();
  Entry entry{slot};
  cursor_normal();
  redraw_grid(slot);
  show_mode(entry.mode);
  draw_character_list();
  run_key_loop(entry);
}

void redraw_grid(int slot) {
  set_colour(colour::white);
  for (int p = 1; p <= text_cells; ++p) {
    move_cursor(5 + (p - 1) % grid_columns, 7 + (p - 1) / grid_columns);
    put_char(text_cell(slot, p));
  }
  set_colour(colour::light_grey);
}
