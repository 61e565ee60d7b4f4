#include "tty_session.h"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "error_reasons.h"

namespace {
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
// The signals whose default action ends the process, apart from the stop
// signals: each of them first gives the terminal back. SIGXFSZ is not among
// them: the programs ignore it for their whole run.
constexpr int fatal_signals[] = {SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV,
                                 SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM,
                                 SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

volatile std::sig_atomic_t pending_stop = 0;
volatile std::sig_atomic_t pending_resize = 0;
int wake_pipe[2] = {-1, -1};

// What a crash needs to give the terminal back, prepared while all is well,
// since its handler may only make async-signal-safe calls.
struct CrashRestore {
  volatile std::sig_atomic_t armed = 0;  // the terminal is in the program's modes
  termios modes{};
  bool have_modes = false;
  char leave[1024] = {};
  volatile std::sig_atomic_t leave_length = 0;
  int real_stderr = -1;
  int captured_stderr = -1;  // a file holding what went to standard error
};
CrashRestore crash;

// A crash handler cannot trust the stack it came on.
constexpr std::size_t crash_stack_size = 64 * 1024;
alignas(16) char crash_stack[crash_stack_size];

// Puts the real standard error back and copies to it what was captured.
void release_captured_stderr() {
  if (crash.captured_stderr < 0) return;
  dup2(crash.real_stderr, STDERR_FILENO);
  lseek(crash.captured_stderr, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  while ((got = read(crash.captured_stderr, buffer, sizeof buffer)) > 0)
    write_fully(STDERR_FILENO, std::string_view(buffer, static_cast<std::size_t>(got)));
}

void give_back_after_crash() {
  if (!crash.armed) return;
  crash.armed = 0;
  write_fully(STDOUT_FILENO, std::string_view(crash.leave, static_cast<std::size_t>(crash.leave_length)));
  if (crash.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &crash.modes);
  release_captured_stderr();
}

extern "C" void on_stop_signal(int number) {
  const int saved_errno = errno;
  if (number == SIGWINCH) {
    pending_resize = 1;
  } else if (pending_stop == 0) {
    pending_stop = number == SIGINT ? 255 : 128 + number;
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// Installed with SA_RESETHAND and SA_NODEFER: the signal raised again meets
// its default action and ends the process as it would have.
extern "C" void on_fatal_signal(int number) {
  give_back_after_crash();
  raise(number);
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  // File reads and writes elsewhere in the program must not fail with EINTR
  // when the terminal is resized; poll() returns early regardless.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int number : stop_signals) sigaction(number, &action, nullptr);
  sigaction(SIGWINCH, &action, nullptr);
}

std::vector<int> crash_signals() {
  std::vector<int> numbers(std::begin(fatal_signals), std::end(fatal_signals));
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) numbers.push_back(number);
  return numbers;
}

// A signal that the parent set to be ignored stays ignored.
void install_crash_handlers() {
  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = crash_stack_size;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int number : crash_signals()) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

// Raw keys: no signals, no flow control, no line editing, no translation.
void set_raw_modes() {
  crash.have_modes = tcgetattr(STDIN_FILENO, &crash.modes) == 0;
  if (!crash.have_modes) return;
  termios modes = crash.modes;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
}

std::string reason_of(int error) {
  if (const auto reason = error_reason(error)) return std::string(*reason);
  return "Systemfehler " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

// Standard error written while the screen is up would scribble over it; a
// redirected standard error keeps its messages where they go.
void capture_stderr() {
  if (!isatty(STDERR_FILENO)) return;
  std::fflush(stderr);
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw TerminalUnusable{unusable_because(errno)};
  crash.captured_stderr = dup(fileno(file));
  std::fclose(file);
  crash.real_stderr = crash.captured_stderr < 0 ? -1 : dup(STDERR_FILENO);
  if (crash.real_stderr < 0) {
    const int error = errno;
    if (crash.captured_stderr >= 0) close(crash.captured_stderr);
    crash.captured_stderr = -1;
    throw TerminalUnusable{unusable_because(error)};
  }
  dup2(crash.captured_stderr, STDERR_FILENO);
}
}  // namespace

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void require_terminal_streams() {
  const bool input = isatty(STDIN_FILENO), output = isatty(STDOUT_FILENO);
  if (!input && !output) throw TerminalUnusable{"Standardeingabe und Standardausgabe sind keine Terminals."};
  if (!input) throw TerminalUnusable{"Die Standardeingabe ist kein Terminal."};
  if (!output) throw TerminalUnusable{"Die Standardausgabe ist kein Terminal."};
}

std::string unusable_because(int error) {
  return "Das Terminal kann nicht geöffnet werden: " + reason_of(error) + ".";
}

TtySession::TtySession() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    throw TerminalUnusable{unusable_because(errno)};
  capture_stderr();
  install_stop_handlers();
  set_raw_modes();
  crash.armed = 1;
  install_crash_handlers();
}

TtySession::~TtySession() { restore(); }

void TtySession::set_leave_sequence(std::string_view bytes) {
  const std::size_t length = std::min(bytes.size(), sizeof crash.leave);
  crash.leave_length = 0;
  std::memcpy(crash.leave, bytes.data(), length);
  crash.leave_length = static_cast<std::sig_atomic_t>(length);
}

void TtySession::restore() {
  if (!crash.armed) return;
  crash.armed = 0;
  if (crash.have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &crash.modes);
  std::fflush(stderr);
  release_captured_stderr();
  if (crash.captured_stderr >= 0) {
    close(crash.captured_stderr);
    close(crash.real_stderr);
  }
  crash.captured_stderr = crash.real_stderr = -1;
}

std::optional<int> TtySession::stop_code() const {
  if (pending_stop == 0) return std::nullopt;
  return static_cast<int>(pending_stop);
}

bool TtySession::take_resize() {
  if (!pending_resize) return false;
  pending_resize = 0;
  return true;
}

int TtySession::wake_fd() const { return wake_pipe[0]; }

void TtySession::drain_wake() {
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

