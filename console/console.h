// The console operations that the programs call: the PC text screen,
// keyboard, tone and delays, on whatever back end the program was started.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backend.h"
#include "pc_codes.h"
#include "screen.h"

// Run-time error codes of the report line.
namespace error_code {
inline constexpr int read_past_end = 100;
inline constexpr int disk_write = 101;
inline constexpr int file_not_open = 103;
inline constexpr int not_open_for_output = 105;
inline constexpr int invalid_number = 106;
inline constexpr int ctrl_break = 255;
}  // namespace error_code

// Ends a program at once: a run-time error (with its report line) or a stop
// request such as Ctrl-Break (no report line). Caught only by run_program.
class ProgramExit : public std::runtime_error {
 public:
  ProgramExit(int code, std::string report) : std::runtime_error(report), code_(code), report_(std::move(report)) {}
  int code() const { return code_; }
  const std::string& report() const { return report_; }

 private:
  int code_;
  std::string report_;
};

// Throws the run-time error report "Runtime error NNN at LOCATION.", the
// code always in three digits (a system error 5 is "005").
[[noreturn]] void raise_runtime_error(int code, std::string_view location);

// Ends the program as any console call would when a stop request (a signal,
// or Ctrl-Break typed meanwhile) has come in; for long work between console
// calls, such as reading a huge file block by block.
void check_stop_request();

// Runs a program's body on a fresh console over the back end and gives the
// exit code: 0 after a normal end, the error code after a run-time error, 255
// after Ctrl-Break. The back end is closed before the report line is written.
int run_program(Backend& backend, void (*body)());

// A program's rescue of its data when it crashes: the back end calls it from
// its crash handler before it gives the terminal back, so it may make only
// async-signal-safe calls. It gives the line to show below the restored
// screen, or nullptr.
using CrashRescue = const char* (*)();
void set_crash_rescue(CrashRescue rescue);
CrashRescue crash_rescue();

// Screen.
void clear_screen();
void move_cursor(int column, int row);
int cursor_column();
int cursor_row();
void set_colour(int colour);
void put_char(std::uint8_t ch);
void put_text(std::string_view cp437_bytes);
void put_line(std::string_view cp437_bytes);
void cursor_block();
void cursor_normal();

// Keyboard. Only read_key_or_paste takes a paste; everywhere else a paste
// is dropped.
int read_key();
struct KeyOrPaste {
  int key;                           // as read_key gives it, when no paste
  std::optional<std::string> paste;  // code page 437, a line break as '\n'
};
KeyOrPaste read_key_or_paste();
// "Press any key": one key, both codes of an extended one.
void wait_for_any_key();
bool key_waiting();
std::int16_t read_int_line();

// Tone and time.
void tone_on(int hz);
void tone_off();
void wait_ms(std::int32_t ms);

// For the menu kit: the grid itself, the next key or mouse event (pastes
// are dropped), and
// whether mouse events will arrive at all.
Screen& console_screen();
InputEvent read_event();
bool console_detect_mouse();

// While one lives, a Ctrl-C that arrives right after the lead key is queued
// as a key for read_event instead of ending the program; read_key still
// takes a Ctrl-C it finds as Ctrl-Break.
class CtrlCAfterKey {
 public:
  explicit CtrlCAfterKey(std::uint8_t lead);
  ~CtrlCAfterKey();
  CtrlCAfterKey(const CtrlCAfterKey&) = delete;
  CtrlCAfterKey& operator=(const CtrlCAfterKey&) = delete;

 private:
  std::optional<std::uint8_t> previous_;
};

