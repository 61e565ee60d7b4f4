#include "display.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "cp437.h"
#include "terminfo.h"
#include "tty_session.h"
#include "visible_text.h"

namespace {
// Mouse reports and their SGR form, which reaches past column 223 and says
// which button went up; a terminal without it keeps the older encoding.
constexpr std::string_view mouse_reports_on = "\x1B[?1000h\x1B[?1006h";
constexpr std::string_view mouse_reports_off = "\x1B[?1006l\x1B[?1000l";
// Bracketed paste, for the xterm family where terminfo does not name it.
constexpr std::string_view bracketed_paste_on = "\x1B[?2004h", bracketed_paste_off = "\x1B[?2004l";
// DECSCUSR shapes: blinking block, blinking underline (the PC's cursors),
// and the user's own shape.
constexpr int shape_block = 1, shape_underline = 3, shape_users = 0;

// PC colour numbers run blue, green, cyan, red; ANSI runs red, green, yellow, blue.
constexpr std::array<int, 8> ansi_of_pc = {0, 4, 2, 6, 1, 5, 3, 7};

// The glyphs need a UTF-8 terminal; a locale without UTF-8 would garble them.
void use_utf8_locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The glyph to draw for a byte: one column wide, or '?' where the locale's
// font tables say otherwise, so that the grid never shifts.
void append_glyph(std::string& out, std::uint8_t byte) {
  const char32_t glyph = cp437_glyph(byte);
  append_utf8(out, wcwidth(static_cast<wchar_t>(glyph)) == 1 ? glyph : U'?');
}

bool cell_is_blank(const Cell& cell) { return (cell.ch == ' ' || cell.ch == 0) && (cell.attr & 0x70) == 0; }

// The rows of the last screen to keep above the shell prompt: down to the
// last one that shows something or holds the cursor.
int rows_to_keep(const Screen& last) {
  int rows = last.column() > 1 ? last.row() : last.row() - 1;
  for (int row = 1; row <= screen_rows; ++row)
    for (int column = 1; column <= screen_columns; ++column)
      if (!cell_is_blank(last.at(column, row))) rows = std::max(rows, row);
  return rows;
}

// The message, broken into lines of at most `width` columns; the size it
// names stays on one line.
std::vector<std::string> too_small_lines(int columns, int rows) {
  const std::vector<std::string> words = {"Bitte", "das", "Terminal", "auf", "mindestens", "80x25", "vergrößern",
                                          "(jetzt " + std::to_string(columns) + "x" + std::to_string(rows) + ")."};
  const auto width_of = [](const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
  };
  std::vector<std::string> lines(1);
  for (const std::string& word : words) {
    if (!lines.back().empty() && width_of(lines.back()) + 1 + width_of(word) > columns) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

// The first `columns` columns of a UTF-8 line.
std::string cut_to(const std::string& line, int columns) {
  std::string out;
  int width = 0;
  for (char ch : line) {
    if ((ch & 0xC0) != 0x80 && width++ == columns) break;
    out += ch;
  }
  return out;
}
}  // namespace

Display::Display() {
  use_utf8_locale();
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') throw TerminalUnusable{"Die Umgebungsvariable TERM ist nicht gesetzt."};
  const std::string unknown_type = "Das Terminal \"" + visible_text(type) + "\" kann nicht benutzt werden.";
  errno = 0;
  if (!terminfo::load(type, STDOUT_FILENO)) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) throw TerminalUnusable{unusable_because(errno)};
    throw TerminalUnusable{unknown_type};
  }
  // A terminal that cannot place the cursor by its numbers, or prints on
  // paper, cannot show the screen; neither can one known to be smaller.
  if (!terminfo::takes_numbers("cup") || terminfo::flag("hc") || terminfo::flag("gn"))
    throw TerminalUnusable{unknown_type};
  read_size();
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 && !large_enough()) throw TerminalUnusable{unknown_type};

  enter_screen_ = terminfo::string("smcup");
  exit_screen_ = terminfo::string("rmcup");
  clear_ = terminfo::string("clear");
  plain_ = terminfo::string("sgr0");
  bold_ = terminfo::string("bold");
  blink_ = terminfo::string("blink");
  reverse_ = terminfo::string("rev");
  hide_cursor_ = terminfo::string("civis");
  normal_cursor_ = terminfo::string("cnorm");
  block_cursor_ = terminfo::string("cvvis");
  bell_ = terminfo::string("bel");
  has_shape_control_ = terminfo::takes_numbers("Ss");
  has_mouse_ = terminfo::has("kmous");
  // The xterm family reports the mouse and brackets pastes alike.
  paste_on_ = terminfo::has("BE") ? terminfo::string("BE") : has_mouse_ ? std::string(bracketed_paste_on) : "";
  paste_off_ = terminfo::has("BD") ? terminfo::string("BD") : has_mouse_ ? std::string(bracketed_paste_off) : "";
  const int colours = terminfo::number("colors").value_or(0);
  if (terminfo::takes_numbers("setaf") && terminfo::takes_numbers("setab")) colours_ = colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
}

void Display::read_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    columns_ = terminfo::number("cols").value_or(screen_columns);
    rows_ = terminfo::number("lines").value_or(screen_rows);
  }
  // On a terminal of exactly the grid's size that wraps at once, the last
  // cell cannot be written without scrolling the screen.
  skips_last_cell_ = columns_ == screen_columns && rows_ == screen_rows && terminfo::flag("am") &&
                     !terminfo::flag("xenl");
}

bool Display::large_enough() const { return columns_ >= screen_columns && rows_ >= screen_rows; }

void Display::enter() {
  out_ += enter_screen_;
  out_ += paste_on_;
  out_ += clear_;
  pen_column_ = pen_row_ = 0;
  pen_attr_ = -1;
  shown_valid_ = false;
  flush();
}

void Display::resume() {
  out_ += enter_screen_;
  out_ += paste_on_;
  if (mouse_on_) out_ += mouse_reports_on;
  shown_shape_.reset();
  shown_visible_.reset();
  follow_resize();
}

void Display::present(const Screen& screen) {
  latest_ = screen;
  has_latest_ = true;
  redraw();
}

void Display::follow_resize() {
  read_size();
  out_ += plain_;
  out_ += clear_;
  pen_column_ = pen_row_ = 0;
  pen_attr_ = -1;
  shown_valid_ = false;
  message_size_.reset();
  if (has_latest_) {
    redraw();
  } else {
    flush();
  }
}

void Display::redraw() {
  if (!large_enough()) {
    show_too_small();
  } else {
    if (message_size_) {
      out_ += plain_;
      out_ += clear_;
      pen_attr_ = -1;
      shown_valid_ = false;
      message_size_.reset();
    }
    draw_cells();
    draw_cursor();
  }
  flush();
}

void Display::show_too_small() {
  if (message_size_ == std::pair(columns_, rows_)) return;
  message_size_ = std::pair(columns_, rows_);
  out_ += plain_;
  out_ += clear_;
  out_ += hide_cursor_;
  shown_visible_ = false;
  pen_attr_ = -1;
  const std::vector<std::string> lines = too_small_lines(columns_, rows_);
  for (int row = 0; row < static_cast<int>(lines.size()) && row < rows_; ++row) {
    out_ += terminfo::string("cup", row, 0);
    out_ += cut_to(lines[static_cast<std::size_t>(row)], columns_);
  }
  pen_column_ = pen_row_ = 0;
  shown_valid_ = false;
}

void Display::draw_cells() {
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const Cell& cell = latest_.at(column, row);
      Cell& shown = shown_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
      if (shown_valid_ && shown == cell) continue;
      if (skips_last_cell_ && row == screen_rows && column == screen_columns) continue;
      move_to(column, row);
      set_pen(cell.attr);
      append_glyph(out_, cell.ch);
      // Past the last column terminals differ in where the cursor stands.
      pen_column_ = column == screen_columns ? 0 : column + 1;
      shown = cell;
    }
  }
  shown_valid_ = true;
}

// The PC's cursors blink: underline for normal, full block for block. The
// shape goes out with the same write as the grid, so it changes at once.
void Display::draw_cursor() {
  if (!latest_.cursor_visible()) {
    if (shown_visible_ != false) out_ += hide_cursor_;
    shown_visible_ = false;
  } else {
    const CursorShape shape = latest_.cursor_shape();
    const bool shows_again = shown_visible_ != true;
    if (has_shape_control_) {
      // Making the cursor visible may also reset its blinking.
      if (shows_again) out_ += normal_cursor_;
      if (shows_again || shown_shape_ != shape)
        out_ += terminfo::string("Ss", shape == CursorShape::block ? shape_block : shape_underline);
    } else if (shows_again || shown_shape_ != shape) {
      out_ += shape == CursorShape::block && !block_cursor_.empty() ? block_cursor_ : normal_cursor_;
    }
    shown_shape_ = shape;
    shown_visible_ = true;
  }
  move_to(latest_.column(), latest_.row());
}

void Display::move_to(int column, int row) {
  if (pen_column_ == column && pen_row_ == row) return;
  out_ += terminfo::string("cup", row - 1, column - 1);
  pen_column_ = column;
  pen_row_ = row;
}

void Display::set_pen(std::uint8_t attr) {
  if (pen_attr_ == attr) return;
  out_ += pen_for(attr);
  pen_attr_ = attr;
}

// Background nibble 0..7 and blink bit as the PC shows them; the bright
// foregrounds as colours 8..15, or bold where the terminal has 8 colours.
std::string Display::pen_for(std::uint8_t attr) const {
  const int foreground = attr & 0x0F, background = (attr >> 4) & 0x07;
  std::string pen = plain_;
  const bool bold = colours_ < 16 && (foreground & 8);
  if (bold) pen += bold_;
  if (attr & 0x80) pen += blink_;
  if (colours_ == 0 && background != 0) pen += reverse_;
  if (colours_ == 0) return pen;
  const int ansi_foreground = ansi_of_pc[static_cast<std::size_t>(foreground & 7)] + (colours_ == 16 ? foreground & 8 : 0);
  pen += terminfo::string("setaf", ansi_foreground);
  pen += terminfo::string("setab", ansi_of_pc[static_cast<std::size_t>(background)]);
  return pen;
}

bool Display::enable_mouse() {
  if (!has_mouse_) return false;
  out_ += mouse_reports_on;
  mouse_on_ = true;
  flush();
  return true;
}

void Display::ring_bell() {
  out_ += bell_;
  flush();
}

std::string Display::mouse_off() const { return mouse_on_ ? std::string(mouse_reports_off) : std::string(); }

std::string Display::cursor_reset() const {
  std::string reset = normal_cursor_;
  if (has_shape_control_) reset += terminfo::string("Ss", shape_users);
  return reset;
}

std::string Display::leave_sequence() const {
  std::string bytes = mouse_off() + paste_off_ + cursor_reset() + plain_;
  if (!enter_screen_.empty()) return bytes + exit_screen_;
  return bytes + terminfo::string("cup", std::min(rows_, screen_rows) - 1, 0) + "\r\n";
}

// Back on the shell's screen the rows are written out again; a terminal
// without one still shows them, and the prompt goes below them.
void Display::leave() {
  out_ += mouse_off() + paste_off_ + cursor_reset() + plain_;
  if (!enter_screen_.empty()) {
    out_ += exit_screen_;
    out_ += screen_as_text(latest_);
  } else {
    out_ += cursor_below(rows_to_keep(latest_));
  }
  mouse_on_ = false;
  flush();
}

// The kept rows as text with colours.
std::string Display::screen_as_text(const Screen& last) const {
  const int rows = rows_to_keep(last);
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    int end = screen_columns;
    while (end > 0 && cell_is_blank(last.at(end, row))) --end;
    int current = -1;
    for (int column = 1; column <= end; ++column) {
      const Cell& cell = last.at(column, row);
      if (cell.attr != current) text += pen_for(cell.attr);
      current = cell.attr;
      append_glyph(text, cell.ch);
    }
    text += plain_;
    text += '\n';
  }
  return text;
}

// Moves the cursor to the start of the row below the kept ones.
std::string Display::cursor_below(int rows) const {
  if (rows < rows_) return terminfo::string("cup", rows, 0);
  return terminfo::string("cup", rows_ - 1, 0) + "\n";
}

void Display::flush() {
  write_to_terminal(out_);
  out_.clear();
}
