// The interface below the console operations: present the grid, deliver
// input events, tell the time, sound tone events. A back end holds no console
// semantics of its own.
#pragma once

#include <optional>
#include <string_view>

#include "pc_codes.h"
#include "screen.h"

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the grid and the cursor as they are now.
  virtual void present(const Screen& screen) = 0;

  // The next input event that arrives before the given time (milliseconds on
  // the back end's clock), or nullopt once that time has come; without a
  // time, waits as long as it takes. The time passed is a deadline to sleep
  // to: a back end returns no earlier than it unless an event arrives or a
  // stop request (see stop_request) comes in, which it must notice at once.
  virtual std::optional<InputEvent> next_event(std::optional<double> until_ms) = 0;

  // Turns on mouse reports; true when there is a mouse to report.
  virtual bool detect_mouse() = 0;

  // Monotonic milliseconds.
  virtual double now_ms() = 0;

  // How far the logical clock may run ahead of now_ms while no key is
  // waiting: a back end whose tones are placed by their stamps lets short
  // waits pass without a sleep each. Without it every wait sleeps.
  virtual double run_ahead_ms() { return 0; }

  // An exit code when the process has been asked to stop (255 for Ctrl-Break
  // by SIGINT, 128 + signal for SIGTERM and SIGHUP), else nullopt.
  virtual std::optional<int> stop_request() = 0;

  // Tone events stamped with the console's logical time; hz 0 is tone off.
  virtual void tone(double at_ms, int hz) = 0;
  virtual void bell(double at_ms) = 0;
  // No tone or bell will come stamped before at_ms, but for the end of the
  // session: a sink that renders ahead may go that far.
  virtual void tones_given_until(double /*at_ms*/) {}

  // Ends the session: sound drained, terminal restored with the last screen
  // left visible. Called exactly once, before write_report.
  virtual void close(const Screen& screen) = 0;

  // The run-time error report line, written after close.
  virtual void write_report(std::string_view line) = 0;
};
