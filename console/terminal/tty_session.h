// The process's hold on its terminal: raw modes, the signals that stop the
// program or resize its screen, standard error kept off the screen while it
// is up, and the way back on every exit, also on a crash.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>

// A terminal that cannot be used; the message says why, in the programs'
// language.
struct TerminalUnusable {
  std::string message;
};

// Writes to the terminal of standard output, as far as it takes the bytes,
// without ever waiting on it for good: while it takes nothing (a frozen
// link) the write waits until a stop request comes, and once the program is
// on its way out, or has crashed, for a fraction of a second; after that the
// terminal is given up and nothing more is written. Safe in a signal
// handler.
void write_to_terminal(std::string_view bytes);

// Throws TerminalUnusable, naming the stream, when standard input or
// standard output is no terminal: the screen would go into a file and keys
// would come from one.
void require_terminal_streams();

// The message for a terminal that could not be opened for lack of a
// resource or another system error.
std::string unusable_because(int error);

class TtySession {
 public:
  // Takes the terminal of standard input and output: raw modes, signal
  // handlers, standard error captured when it is the terminal too. Throws
  // TerminalUnusable when the resources for that cannot be had.
  TtySession();
  ~TtySession();
  TtySession(const TtySession&) = delete;
  TtySession& operator=(const TtySession&) = delete;

  // The bytes that take the terminal back to the shell's state (alternate
  // screen left, mouse reports off, cursor shown in the user's shape). A
  // crash writes them from its signal handler, so they are built beforehand.
  void set_leave_sequence(std::string_view bytes);

  // Gives the terminal back: its modes as they were, then standard error
  // and what was written to it meanwhile. Runs once; later calls do nothing.
  void restore();

  // 255 for SIGINT, 128 + the signal for SIGTERM and SIGHUP, once one came.
  std::optional<int> stop_code() const;
  // Whether the terminal was resized since the last call.
  bool take_resize();
  // Whether the program went on after a stop (SIGTSTP, SIGSTOP) since the
  // last call: the raw modes are back, the screen must be entered and drawn
  // again.
  bool take_continue();
  // A write to the terminal failed: it has gone, as after a hang-up.
  bool terminal_gone() const;
  // Readable when a signal came; drain_wake() empties it.
  int wake_fd() const;
  void drain_wake();
};
