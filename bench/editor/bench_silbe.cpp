// SILBE's cost per key: the bytes the real program sends to a terminal for
// one key (through a pseudo-terminal), and the time the program's logic
// takes for one key on the headless back end.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "headless.h"
#include "silbe.h"

namespace fs = std::filesystem;

namespace {

constexpr int quiet_ms = 40;  // no output for this long: the key is handled

fs::path fresh_directory() {
  std::string pattern = (fs::temp_directory_path() / "bench-silbe-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

struct Terminal {
  int master = -1;
  pid_t child = -1;
};

Terminal start_silbe(const fs::path& directory) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  Terminal terminal;
  terminal.child = forkpty(&terminal.master, nullptr, nullptr, &size);
  if (terminal.child < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (terminal.child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    const std::string program = std::string(KEYER_BIN_DIR) + "/silbe";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return terminal;
}

// Reads until the program has been quiet for a while; gives the byte count.
std::size_t drain(const Terminal& terminal, int first_wait_ms = 2000) {
  std::size_t bytes = 0;
  int wait = first_wait_ms;
  char buffer[65536];
  for (;;) {
    pollfd fd{terminal.master, POLLIN, 0};
    if (poll(&fd, 1, wait) <= 0) return bytes;
    const ssize_t got = read(terminal.master, buffer, sizeof buffer);
    if (got <= 0) return bytes;
    bytes += static_cast<std::size_t>(got);
    wait = quiet_ms;
  }
}

void send(const Terminal& terminal, const std::string& keys) {
  if (write(terminal.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    std::perror("write");
    std::exit(1);
  }
}

struct Figure {
  std::size_t keys = 0, bytes = 0, most = 0;
};

Figure measure_keys(const Terminal& terminal, const std::vector<std::string>& keys) {
  Figure figure;
  for (const std::string& key : keys) {
    send(terminal, key);
    const std::size_t bytes = drain(terminal);
    figure.keys += 1;
    figure.bytes += bytes;
    figure.most = std::max(figure.most, bytes);
  }
  return figure;
}

void print_bytes(const char* what, const Figure& figure) {
  std::printf("%-44s %8.1f bytes/key (most %zu, %zu keys)\n", what,
              static_cast<double>(figure.bytes) / static_cast<double>(figure.keys), figure.most, figure.keys);
}

void terminal_bytes() {
  const fs::path directory = fresh_directory();
  Terminal terminal = start_silbe(directory);
  std::printf("%-44s %8zu bytes\n", "start-up, first menu screen", drain(terminal, 3000));

  const std::vector<std::string> down(19, "\x1b[B");
  print_bytes("menu: Down through the top window", measure_keys(terminal, down));
  std::vector<std::string> bank;
  for (int i = 0; i < 10; ++i) {
    bank.push_back("5");
    bank.push_back("\x1b");
  }
  print_bytes("menu: open and close a bank window", measure_keys(terminal, bank));
  send(terminal, "5");
  drain(terminal);
  print_bytes("menu: Down in a bank window", measure_keys(terminal, std::vector<std::string>(8, "\x1b[B")));
  send(terminal, "3");
  drain(terminal);
  print_bytes("text entry: typing a letter", measure_keys(terminal, std::vector<std::string>(60, "A")));
  print_bytes("text entry: Backspace", measure_keys(terminal, std::vector<std::string>(20, "\x7f")));
  print_bytes("text entry: cursor Right", measure_keys(terminal, std::vector<std::string>(20, "\x1b[C")));
  send(terminal, "\x03");
  drain(terminal);
  int status = 0;
  waitpid(terminal.child, &status, 0);
  close(terminal.master);
  fs::remove_all(directory);
}

double headless_ms_per_key(const std::string& prefix, const std::string& key, int count) {
  const fs::path directory = fresh_directory();
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  HeadlessBackend backend;
  backend.keys(prefix);
  for (int i = 0; i < count; ++i) backend.keys(key);
  const auto start = std::chrono::steady_clock::now();
  try {
    run_program(backend, silbe_main);
  } catch (const ScriptExhausted&) {
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  fs::current_path(previous);
  fs::remove_all(directory);
  return spent.count() / count;
}

void processing_time() {
  constexpr int count = 20000;
  const std::string down{'\0', static_cast<char>(scan::down)};
  std::printf("%-44s %8.4f ms/key\n", "headless: Down in the top window", headless_ms_per_key("", down, count));
  std::printf("%-44s %8.4f ms/key\n", "headless: open and close a bank window",
              headless_ms_per_key("", "5\x1b", count / 2) / 2);
  std::printf("%-44s %8.4f ms/key\n", "headless: typing in the text entry screen",
              headless_ms_per_key("53", "A", count));
}

}  // namespace

int main() {
  std::printf("SILBE, bytes sent to an 80x25 xterm-256color terminal per key\n");
  terminal_bytes();
  std::printf("\nSILBE, processing time per key (typed ahead, nothing presented)\n");
  processing_time();
  return 0;
}
