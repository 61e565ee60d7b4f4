// A test program for the terminal back end: shows colours and glyphs, and
// lists every key and mouse event it gets. Letter keys drive the exit paths:
// q ends, r raises a run-time error, x throws an exception nobody catches,
// e writes to standard error, w waits 100 s, b/n/h set the cursor block,
// normal or hidden. It writes its process id to "probe.pid".
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <string>

#include "console.h"
#include "cp437.h"
#include "terminal.h"

namespace {
constexpr int first_log_row = 8, log_rows = 14;
std::deque<std::string> event_log;

void show_colours() {
  move_cursor(1, 2);
  put_text("fg:");
  for (int colour = 0; colour < 16; ++colour) {
    set_colour(colour);
    put_char(static_cast<std::uint8_t>(colour < 10 ? '0' + colour : 'A' + colour - 10));
  }
  set_colour(7);
  put_text(" bg:");
  Screen& screen = console_screen();
  for (int background = 0; background < 8; ++background)
    screen.write_at(24 + background, 2, std::string(1, static_cast<char>('0' + background)),
                    static_cast<std::uint8_t>(background * 16 + 15));
}

void show_glyphs() {
  std::string low, high;
  for (int byte = 1; byte < 32; ++byte) low.push_back(static_cast<char>(byte));
  low.push_back('\x7F');
  for (int byte = 0xB0; byte < 0xE0; ++byte) high.push_back(static_cast<char>(byte));
  Screen& screen = console_screen();
  screen.write_at(1, 3, "low:" + low, 0x07);
  screen.write_at(1, 4, "high:" + high, 0x07);
  screen.write_at(1, 5, cp437("text:äöüß ÄÖÜ"), 0x07);
}

std::string describe(const InputEvent& event) {
  if (event.is_key()) {
    std::string text = "key " + std::to_string(event.key);
    if (event.key == 0) text += " " + std::to_string(read_key());
    return text;
  }
  static const char* const buttons[] = {"left", "right", "middle"};
  return std::string(event.kind == InputEvent::Kind::mouse_press ? "press " : "release ") +
         buttons[static_cast<int>(event.button)] + " " + std::to_string(event.column) + " " +
         std::to_string(event.row);
}

void show_log() {
  for (int i = 0; i < log_rows; ++i) {
    move_cursor(1, first_log_row + i);
    std::string line = i < static_cast<int>(event_log.size()) ? event_log[static_cast<std::size_t>(i)] : "";
    line.resize(40, ' ');
    put_text(line);
  }
  move_cursor(1, first_log_row + static_cast<int>(event_log.size()));
}

// The letter commands; false for a key that is only to be listed.
bool obey(std::uint8_t key) {
  switch (key) {
    case 'q': throw ProgramExit(0, "");
    case 'r': raise_runtime_error(106, "probe");
    case 'x': throw std::logic_error("probe exception");
    case 'e':
      std::fputs("probe stderr line\n", stderr);
      std::fflush(stderr);
      return true;
    case 'w': wait_ms(100000); return true;
    case 'b': cursor_block(); console_screen().set_cursor_visible(true); return true;
    case 'n': cursor_normal(); console_screen().set_cursor_visible(true); return true;
    case 'h': console_screen().set_cursor_visible(false); return true;
    default: return false;
  }
}

void probe_main() {
  std::ofstream("probe.pid") << getpid() << '\n';
  clear_screen();
  put_text("console probe");
  const bool mouse = console_detect_mouse();
  move_cursor(40, 1);
  put_text(mouse ? "mouse: yes" : "mouse: no");
  show_colours();
  show_glyphs();
  move_cursor(1, 6);
  put_text("ready");
  show_log();
  for (;;) {
    const InputEvent event = read_event();
    if (event.is_key() && obey(event.key)) continue;
    event_log.push_back(describe(event));
    if (event_log.size() > log_rows) event_log.pop_front();
    show_log();
  }
}
}  // namespace

int main() {
  TerminalBackend backend;
  return run_program(backend, probe_main);
}
