// Turns the bytes a terminal sends into PC key events and mouse events:
// escape sequences of the xterm family and the Linux console (with Shift,
// Ctrl and Alt as the PC keyboard codes them), SGR and X10 mouse reports,
// UTF-8 characters as their code page 437 bytes, and a bracketed paste as
// one paste event. The events do not depend on how the bytes are split into
// reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc_codes.h"

// How long the bytes of one escape sequence may take to arrive; an Esc with
// nothing after it for this long is the Esc key. A remote link may split a
// sequence by tens of milliseconds.
inline constexpr double default_escape_delay_ms = 100.0;

// The escape delay that ESCDELAY asks for: whole milliseconds, as ncurses
// reads it; the default when it is unset or no such number.
double escape_delay_from(const char* escdelay);

// A paste whose end mark never comes ends once no byte has come for this long.
inline constexpr double paste_silence_ms = 1000.0;
// The most bytes of one paste that are kept; the rest is dropped.
inline constexpr std::size_t paste_limit = 64 * 1024;

class KeyDecoder {
 public:
  explicit KeyDecoder(double escape_delay_ms = default_escape_delay_ms) : escape_delay_ms_(escape_delay_ms) {}

  // The events that the bytes complete; a sequence still incomplete waits for
  // more bytes or for expire().
  std::vector<InputEvent> feed(std::string_view bytes, double now_ms);

  // When the incomplete bytes held back count as complete, if there are any.
  std::optional<double> expiry_ms() const;

  // Settles the incomplete bytes once no more have come: a lone Esc is the
  // Esc key, Esc and one byte are those two keys, anything longer is dropped;
  // a paste without its end mark ends with what it holds.
  std::vector<InputEvent> expire();

 private:
  // The length of the sequence at the start of the bytes, with its events
  // appended to out, or 0 while it is incomplete.
  std::size_t take_sequence(std::string_view bytes, std::vector<InputEvent>& out);
  std::size_t take_csi(std::string_view bytes, std::vector<InputEvent>& out);
  void take_x10_mouse(int code, int column, int row, std::vector<InputEvent>& out);
  std::vector<InputEvent> decode(bool settle);
  void discard_runaway();
  std::size_t take_pasted(std::string_view bytes, std::vector<InputEvent>& out);
  void end_paste(std::vector<InputEvent>& out);

  double escape_delay_ms_;

  std::string pending_;
  // Inside a sequence too long to be real: its bytes are dropped up to its end.
  bool discarding_ = false;
  double last_byte_ms_ = 0;
  // Between the paste marks: the bytes pasted so far.
  bool pasting_ = false;
  std::string pasted_;
  // X10 reports give no button on release: the buttons held down.
  bool held_[3] = {false, false, false};
};
