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
  // Waits up to timeout_ms (-1: as long as it takes) until input arrives or
  // wake_fd becomes readable, and reads what has arrived.
  void wait(int wake_fd, int timeout_ms);
  // Standard input has ended or failed: the terminal has gone.
  bool hung_up() const { return !open_; }

 private:
  void read_available(double now_ms);

  KeyDecoder decoder_;
  std::deque<InputEvent> events_;
  bool open_ = true;
};
