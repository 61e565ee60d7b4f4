// Keys and mouse reports from standard input, decoded into PC events and
// queued in the order they came.
#pragma once

#include <deque>
#include <optional>

#include "key_decoder.h"

class InputSource {
 public:
  // The oldest event not yet taken.
  std::optional<InputEvent> take();
  // Settles a sequence held back once its escape delay has run out.
  void settle(double now_ms);
  // When the held-back bytes settle, if there are any.
  std::optional<double> settles_at() const { return decoder_.expiry_ms(); }
  // What a wait ended with: nothing (the time ran out), and whether wake_fd
  // became readable.
  struct Waited {
    bool timed_out = false;
    bool woken = false;
  };
  // Waits up to timeout_ms (to the nanosecond; none: as long as it takes)
  // until input arrives or wake_fd becomes readable, and reads what has
  // arrived.
  Waited wait(int wake_fd, std::optional<double> timeout_ms);
  // Standard input has ended or failed: the terminal has gone.
  bool hung_up() const { return !open_; }

 private:
  void read_available(double now_ms);

  KeyDecoder decoder_;
  std::deque<InputEvent> events_;
  bool open_ = true;
};
