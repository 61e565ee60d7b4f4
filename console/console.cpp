#include "console.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>

namespace {
// How far behind the real clock the logical clock may fall before a wait
// starts from now instead; within it, waits keep their absolute deadlines.
constexpr double max_clock_lag_ms = 50.0;
// How often the console looks for Ctrl-Break while the program only writes.
constexpr double poll_interval_ms = 2.0;
// How early a wait that runs ahead wakes before its time: so much may a
// loaded machine delay the wake before a tone event comes late.
constexpr double tone_lead_ms = 20.0;
constexpr std::size_t max_line_length = 127;

struct Console {
  Backend* backend = nullptr;
  Screen screen;
  std::deque<InputEvent> queue;
  double logical_ms = 0;
  double last_poll_ms = -1e300;
  std::optional<std::uint64_t> presented_version;
  bool scan_code_next = false;  // the next key byte is the scan code after a 0
  std::uint8_t last_key = 0;    // the last key byte that arrived, scan codes apart
  std::optional<std::uint8_t> ctrl_c_lead;  // a Ctrl-C right after it is a key
  bool scan_code_next_read = false;  // the same, for the bytes taken out
  CrashRescue rescue = nullptr;
};

Console console;

Backend& backend() { return *console.backend; }

[[noreturn]] void stop_program(int code) {
  if (code == error_code::ctrl_break) {
    for (char ch : std::string_view("^C\r\n")) console.screen.put(static_cast<std::uint8_t>(ch));
  }
  throw ProgramExit(code, "");
}

// Queues an arrived event; Ctrl-C ends the program wherever it is typed,
// unless a CtrlCAfterKey in force lets it follow its lead key as a key.
void take_event(const InputEvent& event) {
  if (event.is_key() && console.scan_code_next) {
    console.scan_code_next = false;
  } else if (event.is_key()) {
    const bool follows_lead = console.ctrl_c_lead && console.last_key == *console.ctrl_c_lead;
    console.scan_code_next = event.key == key_code::extended;
    console.last_key = event.key;
    if (event.key == key_code::ctrl_c && !follows_lead) stop_program(error_code::ctrl_break);
  }
  console.queue.push_back(event);
}

void check_stop() {
  if (auto code = backend().stop_request()) stop_program(*code);
}

// Collects what has arrived without waiting; at most every few milliseconds,
// since the console is called for every character written.
void poll() {
  check_stop();
  const double now = backend().now_ms();
  if (now - console.last_poll_ms < poll_interval_ms) return;
  console.last_poll_ms = now;
  while (auto event = backend().next_event(now)) take_event(*event);
}

// A still screen is not presented again: a wait then costs only its sleep.
void present_if_changed() {
  if (console.presented_version == console.screen.version()) return;
  backend().present(console.screen);
  console.presented_version = console.screen.version();
}

// Waits for the next event; after a real wait the logical clock restarts now.
void block_for_event() {
  present_if_changed();
  const auto event = backend().next_event(std::nullopt);
  check_stop();
  if (event) take_event(*event);
  console.logical_ms = std::max(console.logical_ms, backend().now_ms());
}

enum class Wanted { keys, keys_and_mouse, keys_and_pastes };

// The next queued event of the wanted kinds; the others before it are
// dropped, so a paste reaches nothing that does not ask for one.
std::optional<InputEvent> pop_event(Wanted wanted) {
  while (!console.queue.empty()) {
    InputEvent event = std::move(console.queue.front());
    console.queue.pop_front();
    if (event.is_key() || (wanted == Wanted::keys_and_mouse && event.is_mouse()) ||
        (wanted == Wanted::keys_and_pastes && event.kind == InputEvent::Kind::paste))
      return event;
  }
  return std::nullopt;
}

// A key byte taken out of the queue: Ctrl-C is Ctrl-Break unless it is the
// scan code of an extended key.
int taken_key(const InputEvent& event) {
  if (event.key == key_code::ctrl_c && !console.scan_code_next_read) stop_program(error_code::ctrl_break);
  console.scan_code_next_read = !console.scan_code_next_read && event.key == key_code::extended;
  return event.key;
}

struct ParsedNumber {
  bool blank = false;
  bool valid = false;
  std::int16_t value = 0;
};

int digit_value(char ch, int base) {
  int value = -1;
  if (ch >= '0' && ch <= '9') value = ch - '0';
  if (ch >= 'a' && ch <= 'f') value = ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') value = ch - 'A' + 10;
  return value < base ? value : -1;
}

// An optional sign, then decimal digits or "$" and hex digits, as a 32-bit
// number up to the next blank; the rest of the line is not looked at.
ParsedNumber parse_number(std::string_view line) {
  const auto is_blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  std::size_t pos = 0;
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  if (pos == line.size()) return {true, false, 0};
  bool negative = false;
  if (line[pos] == '+' || line[pos] == '-') negative = line[pos++] == '-';
  int base = 10;
  if (pos < line.size() && line[pos] == '$') {
    base = 16;
    ++pos;
  }
  std::uint64_t magnitude = 0;
  std::size_t digits = 0;
  for (; pos < line.size() && !is_blank(line[pos]); ++pos, ++digits) {
    const int digit = digit_value(line[pos], base);
    if (digit < 0) return {};
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > std::numeric_limits<std::uint32_t>::max()) return {};
  }
  if (digits == 0) return {};
  std::int64_t value = 0;
  if (base == 16) {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  } else {
    const std::uint64_t limit = negative ? 0x80000000ULL : 0x7FFFFFFFULL;
    if (magnitude > limit) return {};
    value = static_cast<std::int64_t>(magnitude);
  }
  if (negative) value = -value;
  return {false, true, static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF))};
}

void erase_echo(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    put_char(key_code::backspace);
    put_char(' ');
    put_char(key_code::backspace);
  }
}

// One typed line with echo: Backspace deletes a character, Esc the line,
// Enter ends it; extended keys and other control keys are ignored.
std::string read_line() {
  std::string line;
  for (;;) {
    const int key = read_key();
    if (key == key_code::extended) {
      read_key();
    } else if (key == key_code::enter) {
      put_char('\r');
      put_char('\n');
      return line;
    } else if (key == key_code::backspace) {
      if (!line.empty()) {
        line.pop_back();
        erase_echo(1);
      }
    } else if (key == key_code::escape) {
      erase_echo(line.size());
      line.clear();
    } else if (key >= ' ' && line.size() < max_line_length) {
      line.push_back(static_cast<char>(key));
      put_char(static_cast<std::uint8_t>(key));
    }
  }
}
}  // namespace

void raise_runtime_error(int code, std::string_view location) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", code);
  std::string report = "Runtime error ";
  report += digits;
  report += " at ";
  report += location;
  report += '.';
  throw ProgramExit(code, std::move(report));
}

// Outside a program run there is no back end to ask, and nothing to stop.
void check_stop_request() {
  if (console.backend) poll();
}

void set_crash_rescue(CrashRescue rescue) { console.rescue = rescue; }

CrashRescue crash_rescue() { return console.rescue; }

int run_program(Backend& backend, void (*body)()) {
  console = Console{};
  console.backend = &backend;
  console.logical_ms = backend.now_ms();
  struct CloseOnExit {
    Backend& backend;
    bool done = false;
    void close() {
      if (!done) backend.close(console.screen);
      done = true;
    }
    // Also when a test's script runs out: later stop checks find no back end.
    ~CloseOnExit() {
      close();
      console.backend = nullptr;
    }
  } closer{backend};

  int code = 0;
  std::string report;
  try {
    body();
  } catch (const ProgramExit& exit) {
    code = exit.code();
    report = exit.report();
  }
  closer.close();
  if (!report.empty()) backend.write_report(report);
  return code;
}

void clear_screen() {
  poll();
  console.screen.clear();
}

void move_cursor(int column, int row) {
  poll();
  console.screen.move_cursor(column, row);
}

int cursor_column() { return console.screen.column(); }
int cursor_row() { return console.screen.row(); }

void set_colour(int colour) {
  poll();
  console.screen.set_attr(static_cast<std::uint8_t>((console.screen.attr() & 0xF0) | (colour & 0x0F)));
}

void put_char(std::uint8_t ch) {
  poll();
  if (console.screen.put(ch)) backend().bell(console.logical_ms);
}

void put_text(std::string_view cp437_bytes) {
  for (char ch : cp437_bytes) put_char(static_cast<std::uint8_t>(ch));
}

void put_line(std::string_view cp437_bytes) {
  put_text(cp437_bytes);
  put_char('\r');
  put_char('\n');
}

void cursor_block() { console.screen.set_cursor_shape(CursorShape::block); }
void cursor_normal() { console.screen.set_cursor_shape(CursorShape::normal); }

InputEvent read_event() {
  poll();
  for (;;) {
    if (auto event = pop_event(Wanted::keys_and_mouse)) return *event;
    block_for_event();
  }
}

int read_key() {
  poll();
  for (;;) {
    if (auto event = pop_event(Wanted::keys)) return taken_key(*event);
    block_for_event();
  }
}

void wait_for_any_key() {
  if (read_key() == key_code::extended) read_key();
}

KeyOrPaste read_key_or_paste() {
  poll();
  for (;;) {
    if (auto event = pop_event(Wanted::keys_and_pastes)) {
      if (!event->is_key()) return {0, std::move(event->text)};
      return {taken_key(*event), std::nullopt};
    }
    block_for_event();
  }
}

bool key_waiting() {
  poll();
  for (const InputEvent& event : console.queue)
    if (event.is_key()) return true;
  return false;
}

std::int16_t read_int_line() {
  for (;;) {
    const ParsedNumber number = parse_number(read_line());
    if (number.blank) continue;
    if (!number.valid) raise_runtime_error(error_code::invalid_number, "read_int_line");
    return number.value;
  }
}

void tone_on(int hz) {
  poll();
  if (hz < 19) return;
  backend().tone(console.logical_ms, hz);
}

void tone_off() {
  poll();
  backend().tone(console.logical_ms, 0);
}

namespace {
// Within the back end's slack a wait only takes in what has arrived; beyond
// it the program sleeps until it is tone_lead_ms ahead (or half the slack,
// where that is less), so one sleep covers several short units and every
// tone event comes early. A key in the queue makes a wait sleep to the
// logical time, so the program meets it on time.
bool may_run_ahead(double now) {
  if (console.logical_ms - now > backend().run_ahead_ms()) return false;
  for (const InputEvent& event : console.queue)
    if (event.is_key()) return false;
  return true;
}

double wake_time() {
  for (const InputEvent& event : console.queue)
    if (event.is_key()) return console.logical_ms;
  return console.logical_ms - std::min(backend().run_ahead_ms() / 2, tone_lead_ms);
}
}  // namespace

void wait_ms(std::int32_t ms) {
  poll();
  present_if_changed();
  const double now = backend().now_ms();
  if (now > console.logical_ms + max_clock_lag_ms) console.logical_ms = now;
  console.logical_ms += std::max<std::int32_t>(ms, 0);
  if (may_run_ahead(now)) return;
  // The logical clock only moves on: while the program sleeps, the sound may
  // render what it has been given.
  backend().tones_given_until(console.logical_ms);
  const double wake = wake_time();
  while (auto event = backend().next_event(wake)) {
    take_event(*event);
    check_stop();
  }
  check_stop();
  // The wait has just taken in everything that arrived.
  console.last_poll_ms = backend().now_ms();
}

Screen& console_screen() { return console.screen; }

bool console_detect_mouse() { return backend().detect_mouse(); }

CtrlCAfterKey::CtrlCAfterKey(std::uint8_t lead) : previous_(console.ctrl_c_lead) { console.ctrl_c_lead = lead; }
CtrlCAfterKey::~CtrlCAfterKey() { console.ctrl_c_lead = previous_; }
