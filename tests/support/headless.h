// The test back end: scripted input on a virtual clock, a tone log and a
// snapshot of the screen at every presentation. A program that asks for more
// input than the script holds ends the test with the screen it stopped on.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"
#include "screen.h"

struct ToneLogEntry {
  double at_ms;
  int hz;  // 0 = off
  bool operator==(const ToneLogEntry&) const = default;
};

// The console said that no tone would come stamped before at_ms, after
// tones_before tones had come.
struct GivenUntil {
  std::size_t tones_before;
  double at_ms;
};

struct Snapshot {
  double at_ms;
  Screen screen;
};

// Thrown when the program waits for input that the script does not hold.
class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeadlessBackend : public Backend {
 public:
  // Keys that are typed ahead, available at once (cp437 bytes).
  HeadlessBackend& keys(std::string_view bytes);
  // An extended key: 0, then the scan code.
  HeadlessBackend& extended(std::uint8_t scan_code);
  // Text pasted in one block (cp437 bytes, a line break as '\n').
  HeadlessBackend& paste(std::string_view text);
  // A mouse click at a cell: press and release of one button, or of both.
  HeadlessBackend& click(int column, int row, MouseButton button = MouseButton::left);
  HeadlessBackend& click_both(int column, int row);
  HeadlessBackend& mouse(InputEvent::Kind kind, MouseButton button, int column, int row);
  // From here on, scripted input arrives at this virtual time (not before).
  HeadlessBackend& at(double ms);
  // A SIGINT-style stop request arriving at this virtual time.
  HeadlessBackend& stop_at(double ms, int exit_code = 255);

  // Lets the logical clock run ahead of the virtual one, as the terminal does.
  HeadlessBackend& run_ahead(double ms);

  // A machine without a mouse: detect_mouse finds none.
  HeadlessBackend& without_mouse();

  // What the run left behind.
  const std::vector<ToneLogEntry>& tones() const { return tones_; }
  const std::vector<double>& bells() const { return bells_; }
  const std::vector<GivenUntil>& given_until() const { return given_until_; }
  const std::vector<Snapshot>& snapshots() const { return snapshots_; }
  const std::string& report() const { return report_; }
  bool closed() const { return closed_; }
  double virtual_ms() const { return now_; }
  std::size_t pending_input() const { return script_.size(); }

  // Backend.
  void present(const Screen& screen) override;
  std::optional<InputEvent> next_event(std::optional<double> until_ms) override;
  bool detect_mouse() override { return has_mouse_; }
  double now_ms() override { return now_; }
  double run_ahead_ms() override { return run_ahead_ms_; }
  std::optional<int> stop_request() override;
  void tone(double at_ms, int hz) override;
  void bell(double at_ms) override;
  void tones_given_until(double at_ms) override { given_until_.push_back({tones_.size(), at_ms}); }
  void close(const Screen& screen) override;
  void write_report(std::string_view line) override;

 private:
  struct Scripted {
    double at_ms;
    InputEvent event;
  };
  std::deque<Scripted> script_;
  double script_time_ = 0;
  double now_ = 0;
  std::optional<double> stop_at_ms_;
  int stop_code_ = 255;
  std::vector<ToneLogEntry> tones_;
  std::vector<double> bells_;
  std::vector<GivenUntil> given_until_;
  std::vector<Snapshot> snapshots_;
  std::string report_;
  bool closed_ = false;
  bool has_mouse_ = true;
  double run_ahead_ms_ = 0;
};

// Test helpers: a row's 80 code page 437 bytes, the row as UTF-8 text, and
// its attributes as two hex digits a cell ("07" light grey on black), for
// whole-row comparisons.
std::string row_bytes(const Screen& screen, int row);
std::string row_text(const Screen& screen, int row);
std::string row_attr_hex(const Screen& screen, int row);
// The whole screen as 25 lines of UTF-8, with the cursor position, for
// failure messages.
std::string screen_dump(const Screen& screen);
