// Keys and mouse reports from standard input, decoded into PC events and
// queued in the order they came.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "key_decoder.h"

class InputSource {
 public:
  // The escape delay as ESCDELAY sets it.
  InputSource();

  // The oldest event not yet taken.
  std::optional<InputEvent> take();
  // Settles a sequence held back once its escape delay has run out; bytes
  // that have come meanwhile are read first, as they may complete it.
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
  // While set, mouse events that arrive are dropped (the screen they would
  // point at cannot be seen); keys are kept.
  void drop_mouse(bool drop) { drop_mouse_ = drop; }

 private:
  void read_available(double now_ms);
  void queue(std::vector<InputEvent> events);

  KeyDecoder decoder_;
  std::deque<InputEvent> events_;
  bool open_ = true;
  bool drop_mouse_ = false;
};
