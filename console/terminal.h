// The real back end: the 80x25 screen in a terminal through ncursesw, keys
// and mouse from it, sound through ALSA.
#pragma once

#include <memory>

#include "backend.h"
#include "sound.h"

class TerminalBackend : public Backend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Screen& screen) override;
  std::optional<InputEvent> next_event(std::optional<double> until_ms) override;
  bool detect_mouse() override;
  double now_ms() override;
  std::optional<int> stop_request() override;
  void tone(double at_ms, int hz) override;
  void bell(double at_ms) override;
  void close(const Screen& screen) override;
  void write_report(std::string_view line) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
