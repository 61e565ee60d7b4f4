#include "tty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console.h"
#include "error_reasons.h"

namespace {
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
// The signals whose default action ends the process, apart from the stop
// signals: each of them first gives the terminal back. SIGXFSZ is not among
// them: the programs ignore it for their whole run. SIGPIPE is ignored too:
// a terminal that went away is a failed write, as a hang-up.
constexpr int fatal_signals[] = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,    SIGSEGV,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF,
                                 SIGIO,   SIGPWR,  SIGSYS};

// How long a write waits for a terminal that takes nothing once the program
// is to end, and the slices in which a stalled write looks for a stop.
constexpr int give_up_after_ms = 300;
constexpr int stall_slice_ms = 100;

volatile std::sig_atomic_t pending_stop = 0;
volatile std::sig_atomic_t pending_resize = 0;
volatile std::sig_atomic_t pending_continue = 0;
int wake_pipe[2] = {-1, -1};

// Where the screen goes: a second opening of the terminal that never blocks
// (its flag would otherwise change the shell's own), else standard output.
struct TerminalOutput {
  int fd = STDOUT_FILENO;
  bool own = false;                          // fd is that second opening
  volatile std::sig_atomic_t leaving = 0;    // a crash or a stop: waits are short
  volatile std::sig_atomic_t given_up = 0;   // it took nothing for too long
  volatile std::sig_atomic_t broken = 0;     // a write failed: the terminal has gone
};
TerminalOutput output;

// What a crash needs to give the terminal back, prepared while all is well,
// since its handler may only make async-signal-safe calls.
struct CrashRestore {
  volatile std::sig_atomic_t armed = 0;  // the terminal is in the program's modes
  termios modes{};
  termios raw_modes{};
  bool have_modes = false;
  char leave[1024] = {};
  volatile std::sig_atomic_t leave_length = 0;
  int real_stderr = -1;
  int captured_stderr = -1;  // a file holding what went to standard error
  bool stderr_on_terminal = false;  // the same terminal as the screen
};
CrashRestore crash;

// A crash handler cannot trust the stack it came on.
constexpr std::size_t crash_stack_size = 64 * 1024;
alignas(16) char crash_stack[crash_stack_size];

double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Waits until the terminal takes bytes again; false when it is given up: on
// the way out after a short time, before that only once a stop has come.
bool wait_until_writable(double& waiting_since) {
  const bool short_wait = output.leaving || pending_stop != 0;
  if (short_wait && monotonic_ms() - waiting_since >= give_up_after_ms) return false;
  pollfd terminal{output.fd, POLLOUT, 0};
  // A stop signal ends the poll early (its handler does not restart calls).
  const int ready = poll(&terminal, 1, short_wait ? give_up_after_ms / 3 : stall_slice_ms);
  if (ready < 0 && errno != EINTR) return false;
  if (!short_wait) waiting_since = monotonic_ms();
  return true;
}

// Writes all the bytes to fd, as far as it takes them.
void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Puts the real standard error back and copies to it what was captured.
void release_captured_stderr() {
  if (crash.captured_stderr < 0) return;
  dup2(crash.real_stderr, STDERR_FILENO);
  lseek(crash.captured_stderr, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  while ((got = read(crash.captured_stderr, buffer, sizeof buffer)) > 0) {
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    if (crash.stderr_on_terminal) {
      write_to_terminal(bytes);
    } else {
      write_fully(STDERR_FILENO, bytes);
    }
  }
}

// The modes first: whatever happens to the writes after, the shell gets its
// line editing and echo back. TCSANOW, since a stalled terminal never drains.
void give_back_modes() {
  if (crash.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &crash.modes);
}

void write_leave_sequence() {
  write_to_terminal(std::string_view(crash.leave, static_cast<std::size_t>(crash.leave_length)));
}

void give_back_after_crash() {
  output.leaving = 1;
  if (!crash.armed) return;
  crash.armed = 0;
  give_back_modes();
  write_leave_sequence();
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
// its default action and ends the process as it would have. The program's
// rescue of its data comes first, the line naming it after the screen.
extern "C" void on_fatal_signal(int number) {
  const CrashRescue rescue = crash_rescue();
  const char* line = rescue ? rescue() : nullptr;
  give_back_after_crash();
  if (line) {
    write_to_terminal(std::string_view(line, std::strlen(line)));
    write_to_terminal("\n");
  }
  raise(number);
}

void install_suspend_handler();

// Stopped from outside (kill -TSTP): the terminal is the shell's while the
// program stands still, as it would be after an exit.
extern "C" void on_suspend_signal(int) {
  const int saved_errno = errno;
  if (crash.armed) {
    give_back_modes();
    write_leave_sequence();
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &suspend, nullptr);  // it stops here until SIGCONT
  install_suspend_handler();
  errno = saved_errno;
}

// Going on after any stop: raw modes at once, so that no key is echoed, and
// the whole screen again once the program comes round to it.
extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  if (crash.armed) {
    if (crash.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &crash.raw_modes);
    pending_continue = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

// Where job control is off (the parent ignores SIGTSTP), it stays off.
void install_suspend_handler() {
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = on_suspend_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // A stop must end a write that waits for a stalled terminal, so its calls
  // are not restarted; file reads and writes elsewhere in the program must
  // not fail with EINTR when the terminal is resized. poll() returns early
  // regardless.
  action.sa_flags = 0;
  for (int number : stop_signals) sigaction(number, &action, nullptr);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = on_continue_signal;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  install_suspend_handler();
}

// A second opening of the terminal of standard output, for writes that
// never block.
void open_terminal_output() {
  char name[256];
  if (ttyname_r(STDOUT_FILENO, name, sizeof name) != 0) return;
  const int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat opened {}, standard {};
  if (fd < 0) return;
  if (fstat(fd, &opened) != 0 || fstat(STDOUT_FILENO, &standard) != 0 || opened.st_rdev != standard.st_rdev) {
    close(fd);
    return;
  }
  output.fd = fd;
  output.own = true;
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
// 0, or the errno of a terminal that refused the modes: without them every
// key would wait for Enter and echo over the screen.
int set_raw_modes() {
  crash.have_modes = tcgetattr(STDIN_FILENO, &crash.modes) == 0;
  if (!crash.have_modes) return 0;
  termios modes = crash.modes;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  crash.raw_modes = modes;
  int result;
  do result = tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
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
  struct stat error_stream {}, screen {};
  crash.stderr_on_terminal = fstat(STDERR_FILENO, &error_stream) == 0 && fstat(STDOUT_FILENO, &screen) == 0 &&
                             error_stream.st_rdev == screen.st_rdev;
  if (crash.real_stderr < 0) {
    const int error = errno;
    if (crash.captured_stderr >= 0) close(crash.captured_stderr);
    crash.captured_stderr = -1;
    throw TerminalUnusable{unusable_because(error)};
  }
  dup2(crash.captured_stderr, STDERR_FILENO);
}
}  // namespace

void write_to_terminal(std::string_view bytes) {
  double waiting_since = monotonic_ms();
  while (!bytes.empty() && !output.given_up && !output.broken) {
    const ssize_t written = write(output.fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      waiting_since = monotonic_ms();
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_until_writable(waiting_since)) output.given_up = 1;
    } else {
      output.broken = 1;
    }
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
  open_terminal_output();
  install_stop_handlers();
  const int raw_modes_error = set_raw_modes();
  crash.armed = 1;
  if (raw_modes_error != 0) {
    restore();
    throw TerminalUnusable{unusable_because(raw_modes_error)};
  }
  install_crash_handlers();
}

TtySession::~TtySession() {
  restore();
  if (output.own) close(output.fd);
  output = TerminalOutput{};
}

void TtySession::set_leave_sequence(std::string_view bytes) {
  const std::size_t length = std::min(bytes.size(), sizeof crash.leave);
  crash.leave_length = 0;
  std::memcpy(crash.leave, bytes.data(), length);
  crash.leave_length = static_cast<std::sig_atomic_t>(length);
}

void TtySession::restore() {
  output.leaving = 1;
  if (!crash.armed) return;
  crash.armed = 0;
  give_back_modes();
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

bool TtySession::take_continue() {
  if (!pending_continue) return false;
  pending_continue = 0;
  return true;
}

bool TtySession::terminal_gone() const { return output.broken != 0; }

int TtySession::wake_fd() const { return wake_pipe[0]; }

void TtySession::drain_wake() {
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

