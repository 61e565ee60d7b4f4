#include "terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <string>

#include <ncurses.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "cp437.h"
#include "terminal_input.h"

namespace {
constexpr std::uint8_t key_ctrl_c = 3;
constexpr int exit_hang_up = 128 + SIGHUP;

// Set by the signal handlers; the self-pipe wakes a poll that is waiting.
volatile std::sig_atomic_t stop_code = 0;
volatile std::sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};

extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  if (number == SIGWINCH) {
    resized = 1;
  } else if (stop_code == 0) {
    stop_code = number == SIGINT ? 255 : 128 + number;
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// Installed before ncurses starts, so that it keeps its own handlers out.
void install_signal_handlers() {
  if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
    for (int fd : wake_pipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int fd : wake_pipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  // File reads and writes elsewhere in the program must not fail with EINTR
  // when the terminal is resized; poll() returns early regardless.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int number : handled_signals) sigaction(number, &action, nullptr);
}

// Opens the sound with the handled signals blocked, so that a thread it
// starts inherits the mask and leaves them to the main thread.
std::unique_ptr<Sound> open_sound_without_signals() {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int number : handled_signals) sigaddset(&blocked, number);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::unique_ptr<Sound> sound = open_sound();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return sound;
}

void drain_wake_pipe() {
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

// The glyphs need a UTF-8 terminal; a locale without UTF-8 would garble them.
void use_utf8_locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The glyph to draw for a byte: one column wide, or '?' where the locale's
// font tables say otherwise, so that the grid never shifts.
wchar_t cell_glyph(std::uint8_t byte) {
  const auto glyph = static_cast<wchar_t>(cp437_glyph(byte));
  return wcwidth(glyph) == 1 ? glyph : L'?';
}

// PC colour numbers run blue, green, cyan, red; ANSI runs red, green, yellow, blue.
constexpr std::array<short, 8> ansi_of_pc = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::string terminfo_string(const char* name, int parameter = -1) {
  char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return {};
  if (parameter < 0) return cap;
  const char* expanded = tiparm(cap, parameter);
  return expanded ? expanded : "";
}

bool cell_is_blank(const Cell& cell) { return (cell.ch == ' ' || cell.ch == 0) && (cell.attr & 0x70) == 0; }
}  // namespace

struct TerminalBackend::State {
  SCREEN* curses = nullptr;
  std::unique_ptr<Sound> sound;
  KeyDecoder decoder;
  std::deque<InputEvent> events;
  bool input_open = true;
  bool restored = false;
  bool mouse_on = false;
  int colours = 0;  // 0 (none), 8 or 16 usable colours
  std::array<short, 256> pair_of{};  // by terminal colours fg * 16 + bg; 0 = not yet made
  short next_pair = 1;
  Screen shown;  // what the terminal shows of the grid
  bool redraw_all = true;
  std::optional<CursorShape> shown_shape;
  std::string cursor_shape_control, cursor_shape_reset;  // DECSCUSR, where the terminal has it
  bool alternate_screen = false;  // else the terminal still shows the grid after endwin
  // Standard error goes to a file while the screen is up.
  int real_stderr = -1;
  std::FILE* stderr_capture = nullptr;

  void start();
  void capture_stderr();
  void release_stderr();
  void set_modes();
  attr_t attributes_of(std::uint8_t attr, short& pair);
  short pair_for(short foreground, short background);
  bool shows_already(const Screen& screen) const;
  void draw(const Screen& screen);
  void draw_cursor(const Screen& screen);
  bool large_enough() const;
  void wait_for_room();
  void follow_resize();
  void take_resize();
  void read_input();
  void restore(const Screen& last);
  std::string screen_as_text(const Screen& last);
};

namespace {
// The live session, for the exits that bypass every destructor.
void* active = nullptr;
void (*restore_active)() = nullptr;
std::terminate_handler previous_terminate = nullptr;

// An exception that nothing catches ends the process without unwinding: the
// terminal is restored here first.
[[noreturn]] void restore_then_terminate() {
  if (active) restore_active();
  if (previous_terminate) previous_terminate();
  std::abort();
}

#if defined(__SANITIZE_ADDRESS__)
void restore_before_sanitizer_exit() {
  if (active) restore_active();
}
#endif
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// newterm() loses a block of its own when the terminal type is unknown.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
#endif

void TerminalBackend::State::capture_stderr() {
  std::fflush(stderr);
  stderr_capture = std::tmpfile();
  if (stderr_capture == nullptr) return;
  real_stderr = dup(STDERR_FILENO);
  dup2(fileno(stderr_capture), STDERR_FILENO);
}

// Puts standard error back and passes on what was written to it meanwhile.
void TerminalBackend::State::release_stderr() {
  if (stderr_capture == nullptr) return;
  std::fflush(stderr);
  dup2(real_stderr, STDERR_FILENO);
  ::close(real_stderr);
  std::rewind(stderr_capture);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stderr_capture)) > 0)
    write_all(STDERR_FILENO, std::string_view(buffer, got));
  std::fclose(stderr_capture);
  stderr_capture = nullptr;
}

void TerminalBackend::State::start() {
  use_utf8_locale();
  // Mouse reports are read from standard input, so ncurses must not take the
  // Linux console's mouse through gpm instead (unless the user says so).
  setenv("NCURSES_GPM_TERMS", "", 0);
  install_signal_handlers();
  capture_stderr();
  curses = newterm(nullptr, stdout, stdin);
  if (curses == nullptr) {
    release_stderr();
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "Das Terminal \"%s\" kann nicht benutzt werden.\n", term ? term : "");
    std::exit(EXIT_FAILURE);
  }
  set_term(curses);
  set_modes();
  cursor_shape_control = terminfo_string("Ss");
  cursor_shape_reset = terminfo_string("Se");
  alternate_screen = !terminfo_string("smcup").empty();
  if (has_colors() && start_color() == OK) colours = COLORS >= 16 && COLOR_PAIRS > 128 ? 16 : 8;
  active = this;
  restore_active = [] {
    auto* state = static_cast<State*>(active);
    state->restore(state->shown);
  };
  previous_terminate = std::set_terminate(restore_then_terminate);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(restore_before_sanitizer_exit);
#endif
}

// Raw keys: no signals, no flow control, no line editing, no translation.
void TerminalBackend::State::set_modes() {
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
  }
}

short TerminalBackend::State::pair_for(short foreground, short background) {
  short& pair = pair_of[static_cast<std::size_t>(foreground * 16 + background)];
  if (pair == 0 && next_pair < COLOR_PAIRS) {
    init_pair(next_pair, foreground, background);
    pair = next_pair++;
  }
  return pair;
}

// Background nibble 0..7 and blink bit as the PC shows them; the bright
// foregrounds as colours 8..15, or bold where the terminal has 8 colours.
attr_t TerminalBackend::State::attributes_of(std::uint8_t attr, short& pair) {
  const int foreground = attr & 0x0F, background = (attr >> 4) & 0x07;
  attr_t attributes = (attr & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  if (colours == 16) {
    pair = pair_for(static_cast<short>(ansi_of_pc[foreground & 7] + (foreground & 8)), ansi_of_pc[background]);
  } else if (colours == 8) {
    pair = pair_for(ansi_of_pc[foreground & 7], ansi_of_pc[background]);
    if (foreground & 8) attributes |= A_BOLD;
  } else {
    if (foreground & 8) attributes |= A_BOLD;
    if (background != 0) attributes |= A_REVERSE;
  }
  return attributes;
}

bool TerminalBackend::State::shows_already(const Screen& screen) const {
  if (redraw_all || screen.column() != shown.column() || screen.row() != shown.row() ||
      screen.cursor_visible() != shown.cursor_visible() || screen.cursor_shape() != shown.cursor_shape())
    return false;
  for (int row = 1; row <= screen_rows; ++row)
    for (int column = 1; column <= screen_columns; ++column)
      if (!(screen.at(column, row) == shown.at(column, row))) return false;
  return true;
}

void TerminalBackend::State::draw(const Screen& screen) {
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const Cell& cell = screen.at(column, row);
      if (!redraw_all && cell == shown.at(column, row)) continue;
      const wchar_t glyph[2] = {cell_glyph(cell.ch), L'\0'};
      short pair = 0;
      const attr_t attributes = attributes_of(cell.attr, pair);
      cchar_t drawn;
      setcchar(&drawn, glyph, attributes, pair, nullptr);
      mvwadd_wch(stdscr, row - 1, column - 1, &drawn);
    }
  }
  shown = screen;
  redraw_all = false;
}

// The PC's cursors blink: underline for normal, full block for block.
void TerminalBackend::State::draw_cursor(const Screen& screen) {
  if (!screen.cursor_visible()) {
    curs_set(0);
    return;
  }
  const bool block = screen.cursor_shape() == CursorShape::block;
  if (shown_shape != screen.cursor_shape() && !cursor_shape_control.empty()) {
    shown_shape = screen.cursor_shape();
    putp(tiparm(cursor_shape_control.c_str(), block ? 1 : 3));
  }
  curs_set(!cursor_shape_control.empty() || !block ? 1 : 2);
  move(screen.row() - 1, screen.column() - 1);
}

bool TerminalBackend::State::large_enough() const { return COLS >= screen_columns && LINES >= screen_rows; }

void TerminalBackend::State::follow_resize() {
  resized = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
    resizeterm(size.ws_row, size.ws_col);
}

void TerminalBackend::State::take_resize() {
  follow_resize();
  erase();
  redraw_all = true;
  wait_for_room();
}

// Below 80x25 the grid cannot be shown: a message until the terminal grows.
// Keys typed meanwhile are dropped, but Ctrl-C still stops the program.
void TerminalBackend::State::wait_for_room() {
  while (!large_enough() && stop_code == 0) {
    erase();
    curs_set(0);
    const std::wstring message = L"Bitte das Terminal auf mindestens 80x25 vergrößern (jetzt " + std::to_wstring(COLS) +
                                 L"x" + std::to_wstring(LINES) + L").";
    mvaddnwstr(0, 0, message.c_str(), COLS);
    refresh();
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {input_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    drain_wake_pipe();
    if (fds[1].revents) {
      read_input();
      const bool ctrl_c = std::any_of(events.begin(), events.end(),
                                      [](const InputEvent& event) { return event.is_key() && event.key == key_ctrl_c; });
      events.clear();
      if (ctrl_c) {
        events.push_back(InputEvent::of_key(key_ctrl_c));
        return;
      }
    }
    if (resized) follow_resize();
  }
  if (redraw_all) erase();
}

// Reads what has arrived on standard input; its end is a hang-up.
void TerminalBackend::State::read_input() {
  char buffer[4096];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got > 0) {
    for (const InputEvent& event : decoder.feed(std::string_view(buffer, static_cast<std::size_t>(got)), steady_ms()))
      events.push_back(event);
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    input_open = false;
    if (stop_code == 0) stop_code = exit_hang_up;
  }
}

namespace {
// The rows of the last screen to keep above the shell prompt: down to the
// last one that shows something or holds the cursor.
int rows_to_keep(const Screen& last) {
  int rows = last.column() > 1 ? last.row() : last.row() - 1;
  for (int row = 1; row <= screen_rows; ++row)
    for (int column = 1; column <= screen_columns; ++column)
      if (!cell_is_blank(last.at(column, row))) rows = std::max(rows, row);
  return rows;
}

// Moves the cursor to the start of the row below the kept ones.
std::string cursor_below(int rows) {
  const std::string move = terminfo_string("cup");
  if (move.empty()) return "\n";
  if (rows < LINES) return tiparm(move.c_str(), rows, 0);
  return std::string(tiparm(move.c_str(), LINES - 1, 0)) + "\n";
}
}  // namespace

// The kept rows as text with colours.
std::string TerminalBackend::State::screen_as_text(const Screen& last) {
  const int rows = rows_to_keep(last);
  const std::string plain = terminfo_string("sgr0");
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    int end = screen_columns;
    while (end > 0 && cell_is_blank(last.at(end, row))) --end;
    int current = -1;
    for (int column = 1; column <= end; ++column) {
      const Cell& cell = last.at(column, row);
      if (cell.attr != current) {
        current = cell.attr;
        short pair = 0;
        const attr_t attributes = attributes_of(cell.attr, pair);
        text += plain;
        if (attributes & A_BOLD) text += terminfo_string("bold");
        if (attributes & A_BLINK) text += terminfo_string("blink");
        if (attributes & A_REVERSE) text += terminfo_string("rev");
        if (pair != 0) {
          short foreground = 0, background = 0;
          pair_content(pair, &foreground, &background);
          text += terminfo_string("setaf", foreground);
          text += terminfo_string("setab", background);
        }
      }
      append_utf8(text, static_cast<char32_t>(cell_glyph(cell.ch)));
    }
    text += plain;
    text += '\n';
  }
  return text;
}

// Back to the shell's modes, with the last screen left above the prompt.
void TerminalBackend::State::restore(const Screen& last) {
  if (restored || curses == nullptr) return;
  restored = true;
  active = nullptr;
  if (mouse_on) {
    mousemask(0, nullptr);
    write_all(STDOUT_FILENO, "\x1B[?1006l");
  }
  if (shown_shape && !cursor_shape_reset.empty()) putp(cursor_shape_reset.c_str());
  endwin();
  // Back on the shell's screen the rows are written out again; a terminal
  // without one still shows them, and the prompt goes below them.
  if (alternate_screen) {
    write_all(STDOUT_FILENO, screen_as_text(last));
  } else {
    write_all(STDOUT_FILENO, terminfo_string("sgr0") + cursor_below(rows_to_keep(last)));
  }
  delscreen(curses);
  curses = nullptr;
  release_stderr();
}

TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {
  state_->start();
  state_->sound = open_sound_without_signals();
}

TerminalBackend::~TerminalBackend() {
  if (!state_->restored) state_->restore(state_->shown);
}

void TerminalBackend::present(const Screen& screen) {
  State& state = *state_;
  if (state.restored) return;
  if (resized) state.take_resize();
  state.wait_for_room();
  // Most waits follow output that changed nothing since the last one.
  if (state.shows_already(screen)) return;
  state.draw(screen);
  state.draw_cursor(screen);
  refresh();
}

std::optional<InputEvent> TerminalBackend::next_event(std::optional<double> until_ms) {
  State& state = *state_;
  for (;;) {
    if (stop_code != 0) return std::nullopt;
    if (resized && !state.restored) {
      state.take_resize();
      state.draw(state.shown);
      state.draw_cursor(state.shown);
      refresh();
    }
    if (!state.events.empty()) {
      const InputEvent event = state.events.front();
      state.events.pop_front();
      return event;
    }
    const double now = steady_ms();
    const std::optional<double> expiry = state.decoder.expiry_ms();
    if (expiry && now >= *expiry) {
      for (const InputEvent& event : state.decoder.expire()) state.events.push_back(event);
      continue;
    }
    // Past the deadline, only what has already arrived is read.
    const bool deadline_passed = until_ms && now >= *until_ms;
    std::optional<double> wake = deadline_passed ? now : until_ms;
    if (expiry && (!wake || *expiry < *wake)) wake = expiry;
    const int timeout = wake ? static_cast<int>(std::ceil(*wake - now)) : -1;
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {state.input_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, timeout) > 0) {
      if (fds[0].revents) drain_wake_pipe();
      if (fds[1].revents) state.read_input();
    }
    if (deadline_passed && state.events.empty()) return std::nullopt;
  }
}

bool TerminalBackend::detect_mouse() {
  State& state = *state_;
  if (state.restored) return false;
  const mmask_t wanted = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED | BUTTON3_PRESSED |
                         BUTTON3_RELEASED;
  state.mouse_on = mousemask(wanted, nullptr) != 0;
  refresh();
  // SGR reports reach past column 223 and say which button went up; a
  // terminal without them ignores the request and keeps the older encoding.
  if (state.mouse_on) write_all(STDOUT_FILENO, "\x1B[?1006h");
  return state.mouse_on;
}

double TerminalBackend::now_ms() { return steady_ms(); }

std::optional<int> TerminalBackend::stop_request() {
  if (stop_code == 0) return std::nullopt;
  return static_cast<int>(stop_code);
}

void TerminalBackend::tone(double at_ms, int hz) {
  if (state_->sound) state_->sound->tone(at_ms, hz);
}

void TerminalBackend::bell(double at_ms) {
  if (state_->sound) {
    state_->sound->bell(at_ms);
  } else if (!state_->restored) {
    beep();
  }
}

void TerminalBackend::close(const Screen& screen) {
  State& state = *state_;
  if (state.restored) return;
  state.draw(screen);
  state.draw_cursor(screen);
  refresh();
  if (state.sound) state.sound->drain();
  state.restore(screen);
}

void TerminalBackend::write_report(std::string_view line) {
  std::string text(line);
  text += '\n';
  write_all(STDOUT_FILENO, text);
}
