// The real back end: the 80x25 screen on the terminal of standard input and
// output, keys and mouse from it, sound through ALSA. It composes the parts
// that each do one job: the tty session (modes, signals, the way back), the
// display (the grid in terminfo strings), the input source (the key decoder)
// and the tone sink.
#pragma once

#include <memory>

#include "backend.h"

class TerminalBackend : public Backend {
 public:
  // A terminal that cannot be used ends the process here with its message
  // and exit code 1, before anything has changed on it.
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Screen& screen) override;
  std::optional<InputEvent> next_event(std::optional<double> until_ms) override;
  bool detect_mouse() override;
  double now_ms() override;
  double run_ahead_ms() override;
  std::optional<int> stop_request() override;
  void tone(double at_ms, int hz) override;
  void bell(double at_ms) override;
  void tones_given_until(double at_ms) override;
  void close(const Screen& screen) override;
  void write_report(std::string_view line) override;

 private:
  struct Parts;
  void follow_resize_if_any();
  void leave_terminal();
  std::unique_ptr<Parts> parts_;
};
