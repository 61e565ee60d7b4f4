/*
 * Plays scripted input to a program on a simulated clock and records the screens, tones and bells
 * it gives back. The script is built by chained calls, each entry stamped with the current script
 * time. Waiting in next_event moves the clock straight to the next entry or deadline, with no real
 * sleeping, and present stamps its snapshots with that clock. The functions at the end turn a
 * screen into text for comparison and for error messages.
 */
#include "headless.h"

#include <cstdio>

#include "cp437.h"

HeadlessBackend& HeadlessBackend::keys(std::string_view bytes) {
  for (char ch : bytes) script_.push_back({script_time_, InputEvent::of_key(static_cast<std::uint8_t>(ch))});
  return *this;
}

// Takes two reads to consume: a zero byte, then the scan code, both due at the same time.
HeadlessBackend& HeadlessBackend::extended(std::uint8_t scan_code) {
  script_.push_back({script_time_, InputEvent::of_key(0)});
  script_.push_back({script_time_, InputEvent::of_key(scan_code)});
  return *this;
}

HeadlessBackend& HeadlessBackend::paste(std::string_view text) {
  script_.push_back({script_time_, InputEvent::of_paste(std::string(text))});
  return *this;
}

HeadlessBackend& HeadlessBackend::mouse(InputEvent::Kind kind, MouseButton button, int column, int row) {
  script_.push_back({script_time_, InputEvent{kind, 0, button, column, row, {}}});
  return *this;
}

HeadlessBackend& HeadlessBackend::click(int column, int row, MouseButton button) {
  mouse(InputEvent::Kind::mouse_press, button, column, row);
  return mouse(InputEvent::Kind::mouse_release, button, column, row);
}

// The releases come after both presses, so the two buttons are down together between the second
// and third event.
HeadlessBackend& HeadlessBackend::click_both(int column, int row) {
  mouse(InputEvent::Kind::mouse_press, MouseButton::left, column, row);
  mouse(InputEvent::Kind::mouse_press, MouseButton::right, column, row);
  mouse(InputEvent::Kind::mouse_release, MouseButton::left, column, row);
  return mouse(InputEvent::Kind::mouse_release, MouseButton::right, column, row);
}

// An absolute time, not a delay. Entries are read in the order they were added, so going back in
// time does not move a later entry forward.
HeadlessBackend& HeadlessBackend::at(double ms) {
  script_time_ = ms;
  return *this;
}

HeadlessBackend& HeadlessBackend::stop_at(double ms, int exit_code) {
  stop_at_ms_ = ms;
  stop_code_ = exit_code;
  return *this;
}

HeadlessBackend& HeadlessBackend::run_ahead(double ms) {
  run_ahead_ms_ = ms;
  return *this;
}

HeadlessBackend& HeadlessBackend::without_mouse() {
  has_mouse_ = false;
  return *this;
}

void HeadlessBackend::present(const Screen& screen) { snapshots_.push_back({now_, screen}); }

std::optional<InputEvent> HeadlessBackend::next_event(std::optional<double> until_ms) {
  double limit = until_ms.value_or(1e300);
  // A stop also ends the wait: with a stop at 40 and a key at 50, the clock halts at 40, the key
  // stays queued and stop_request gives the code.
  if (stop_at_ms_ && *stop_at_ms_ < limit) limit = *stop_at_ms_;
  if (!script_.empty() && script_.front().at_ms <= limit) {
    // An overdue entry is delivered at the present time; the clock never runs backwards here.
    if (script_.front().at_ms > now_) now_ = script_.front().at_ms;
    const InputEvent event = script_.front().event;
    script_.pop_front();
    return event;
  }
  // No entry, deadline or stop is left to end this wait, so it throws with the last screen instead
  // of jumping the clock to 1e300.
  if (limit == 1e300) {
    const std::string screen = snapshots_.empty() ? std::string("(nothing presented)") : screen_dump(snapshots_.back().screen);
    throw ScriptExhausted("the program waits for input that the script does not hold; screen:\n" + screen);
  }
  if (limit > now_) now_ = limit;
  return std::nullopt;
}

std::optional<int> HeadlessBackend::stop_request() {
  if (stop_at_ms_ && now_ >= *stop_at_ms_) return stop_code_;
  return std::nullopt;
}

void HeadlessBackend::tone(double at_ms, int hz) { tones_.push_back({at_ms, hz}); }
void HeadlessBackend::bell(double at_ms) { bells_.push_back(at_ms); }

void HeadlessBackend::close(const Screen& screen) {
  present(screen);
  closed_ = true;
}

void HeadlessBackend::write_report(std::string_view line) { report_ = line; }

std::string row_bytes(const Screen& screen, int row) {
  std::string bytes;
  for (int column = 1; column <= screen_columns; ++column) bytes.push_back(static_cast<char>(screen.at(column, row).ch));
  return bytes;
}

std::string row_text(const Screen& screen, int row) { return cp437_to_utf8(row_bytes(screen, row)); }

// Two digits a cell: column 3 starts at offset 4.
std::string row_attr_hex(const Screen& screen, int row) {
  std::string hex;
  for (int column = 1; column <= screen_columns; ++column) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", screen.at(column, row).attr);
    hex += digits;
  }
  return hex;
}

std::string screen_dump(const Screen& screen) {
  std::string dump;
  for (int row = 1; row <= screen_rows; ++row) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d|", row);
    dump += label + row_text(screen, row) + "|\n";
  }
  dump += "cursor " + std::to_string(screen.column()) + "," + std::to_string(screen.row()) + "\n";
  return dump;
}
