#include "terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "display.h"
#include "input_source.h"
#include "sound.h"
#include "tty_session.h"

namespace {
constexpr int exit_hang_up = 128 + SIGHUP;
// Tones are placed by their stamps a fixed latency on, so the program may
// run this far ahead of the clock and sleep once for several short units
// (each sleep costs more than a unit's work); a stop or a key is still met
// within it.
constexpr double run_ahead_slack_ms = 60;
}

// The display comes first: it refuses a terminal before anything is changed.
struct TerminalBackend::Parts {
  Display display;
  TtySession session;
  InputSource input;
  std::unique_ptr<Sound> sound;
  bool closed = false;

  // What a crash writes depends on the mouse and the terminal's size.
  void prepare_crash_exit() { session.set_leave_sequence(display.leave_sequence()); }
  // A click on the message would act on the grid it hides.
  void follow_message() { input.drop_mouse(display.shows_message()); }
};

namespace {
// The live back end, for the exits that bypass every destructor.
TerminalBackend* active = nullptr;
void (*leave_active)(TerminalBackend&) = nullptr;
std::terminate_handler previous_terminate = nullptr;

// An exception that nothing catches ends the process without unwinding: the
// terminal is given back here first.
[[noreturn]] void leave_then_terminate() {
  if (active) leave_active(*active);
  if (previous_terminate) previous_terminate();
  std::abort();
}

#if defined(__SANITIZE_ADDRESS__)
void leave_before_sanitizer_exit() {
  if (active) leave_active(*active);
}
#endif
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The terminfo library keeps a block for the whole run when the type is unknown.
extern "C" const char* __lsan_default_suppressions() { return "leak:_nc_setupterm\nleak:_nc_read_entry\n"; }
#endif

TerminalBackend::TerminalBackend() {
  try {
    require_terminal_streams();
    parts_ = std::make_unique<Parts>();
  } catch (const TerminalUnusable& unusable) {
    std::fprintf(stderr, "%s\n", unusable.message.c_str());
    std::exit(EXIT_FAILURE);
  }
  Parts& parts = *parts_;
  parts.display.enter();
  parts.prepare_crash_exit();
  parts.sound = open_sound(MissingDevice::look_for_it);
  active = this;
  leave_active = [](TerminalBackend& backend) { backend.leave_terminal(); };
  previous_terminate = std::set_terminate(leave_then_terminate);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(leave_before_sanitizer_exit);
#endif
}

TerminalBackend::~TerminalBackend() { leave_terminal(); }

// Back to the shell's modes, with the last screen left above the prompt.
void TerminalBackend::leave_terminal() {
  Parts& parts = *parts_;
  if (parts.closed) return;
  parts.closed = true;
  active = nullptr;
  parts.display.leave();
  parts.session.restore();
}

// After a stop from outside the screen is entered again and drawn whole,
// at the size the terminal has now.
void TerminalBackend::follow_resize_if_any() {
  Parts& parts = *parts_;
  if (parts.session.take_continue()) {
    parts.session.take_resize();
    parts.display.resume();
  } else if (parts.session.take_resize()) {
    parts.display.follow_resize();
  } else {
    return;
  }
  parts.prepare_crash_exit();
  parts.follow_message();
}

void TerminalBackend::present(const Screen& screen) {
  if (parts_->closed) return;
  follow_resize_if_any();
  parts_->display.present(screen);
  parts_->follow_message();
}

std::optional<InputEvent> TerminalBackend::next_event(std::optional<double> until_ms) {
  Parts& parts = *parts_;
  for (;;) {
    if (stop_request()) return std::nullopt;
    if (!parts.closed) follow_resize_if_any();
    const double now = steady_ms();
    parts.input.settle(now);
    if (auto event = parts.input.take()) return event;
    // Past the deadline, only what has already arrived is read.
    const bool deadline_passed = until_ms && now >= *until_ms;
    std::optional<double> wake = deadline_passed ? now : until_ms;
    const std::optional<double> settles = parts.input.settles_at();
    if (settles && (!wake || *settles < *wake)) wake = settles;
    const std::optional<double> timeout = wake ? std::optional<double>(*wake - now) : std::nullopt;
    const InputSource::Waited waited = parts.input.wait(parts.session.wake_fd(), timeout);
    if (waited.woken) parts.session.drain_wake();
    if (deadline_passed) return parts.input.take();
    // Slept to the deadline and nothing came: no second look is needed.
    if (waited.timed_out && wake == until_ms) return std::nullopt;
  }
}

bool TerminalBackend::detect_mouse() {
  Parts& parts = *parts_;
  if (parts.closed) return false;
  const bool on = parts.display.enable_mouse();
  parts.prepare_crash_exit();
  return on;
}

double TerminalBackend::now_ms() { return steady_ms(); }

double TerminalBackend::run_ahead_ms() { return run_ahead_slack_ms; }

std::optional<int> TerminalBackend::stop_request() {
  if (auto code = parts_->session.stop_code()) return code;
  if (parts_->input.hung_up() || parts_->session.terminal_gone()) return exit_hang_up;
  return std::nullopt;
}

void TerminalBackend::tone(double at_ms, int hz) {
  if (parts_->sound) parts_->sound->tone(at_ms, hz);
}

void TerminalBackend::tones_given_until(double at_ms) {
  if (parts_->sound) parts_->sound->given_until(at_ms);
}

void TerminalBackend::bell(double at_ms) {
  Parts& parts = *parts_;
  if (parts.sound && parts.sound->audible()) {
    parts.sound->bell(at_ms);
  } else if (!parts.closed) {
    parts.display.ring_bell();
  }
}

void TerminalBackend::close(const Screen& screen) {
  Parts& parts = *parts_;
  if (parts.closed) return;
  parts.display.present(screen);
  if (parts.sound) parts.sound->drain();
  leave_terminal();
}

void TerminalBackend::write_report(std::string_view line) {
  std::string text(line);
  text += '\n';
  write_to_terminal(text);
}
