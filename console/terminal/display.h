// The 80x25 grid on a real terminal, written with its terminfo strings: PC
// colours as the terminal's colours, every byte as its code page 437 glyph,
// and only the cells that differ from what the terminal shows. Below 80x25
// a message stands in for the grid until the terminal is large enough.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "screen.h"

class Display {
 public:
  // Reads the description of the terminal type for standard output. Throws
  // TerminalUnusable for a type that is unknown, cannot place the cursor or
  // cannot show 80x25; nothing has been written to the terminal then.
  Display();

  // Takes the terminal's screen for the grid: alternate screen, cleared,
  // pastes bracketed where the terminal can.
  void enter();
  // Shows the grid and the cursor, or the message while the terminal is
  // smaller than the grid. Never waits.
  void present(const Screen& screen);
  // The terminal has a new size: everything is drawn again.
  void follow_resize();
  // Back after a stop, which left the screen as leave_sequence does: the
  // screen is entered again, mouse reports and all, and drawn whole.
  void resume();
  // Turns on mouse reports; false where the terminal has none.
  bool enable_mouse();
  void ring_bell();
  // The message stands in for the grid.
  bool shows_message() const { return message_size_.has_value(); }
  // Gives the terminal's screen back, with the last grid given to present
  // left visible above the shell's prompt.
  void leave();
  // The bytes that leave the program's screen without anything else; a
  // crash writes them.
  std::string leave_sequence() const;

 private:
  using Grid = std::array<std::array<Cell, screen_columns>, screen_rows>;

  bool large_enough() const;
  void read_size();
  void redraw();
  void show_too_small();
  void draw_cells();
  void draw_cursor();
  void move_to(int column, int row);
  void set_pen(std::uint8_t attr);
  std::string pen_for(std::uint8_t attr) const;
  std::string mouse_off() const;
  std::string cursor_reset() const;
  std::string screen_as_text(const Screen& last) const;
  std::string cursor_below(int rows) const;
  void flush();

  // Fixed strings of the terminal, padded.
  std::string enter_screen_, exit_screen_, clear_, plain_, bold_, blink_, reverse_;
  std::string hide_cursor_, normal_cursor_, block_cursor_, bell_, paste_on_, paste_off_;
  bool has_shape_control_ = false;  // DECSCUSR
  bool has_mouse_ = false;
  bool skips_last_cell_ = false;  // writing there would scroll the terminal
  int colours_ = 0;  // 0, 8 or 16 usable colours
  int columns_ = screen_columns, rows_ = screen_rows;

  Screen latest_;  // the grid as last given
  bool has_latest_ = false;
  Grid shown_{};   // what the terminal shows of it
  bool shown_valid_ = false;
  std::optional<std::pair<int, int>> message_size_;  // the message is up at this size
  std::optional<CursorShape> shown_shape_;
  std::optional<bool> shown_visible_;
  int pen_column_ = 0, pen_row_ = 0;  // where the terminal's cursor is; 0 = not known
  int pen_attr_ = -1;                 // the attribute in force there; -1 = not known
  bool mouse_on_ = false;
  std::string out_;
};
