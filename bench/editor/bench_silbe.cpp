// SILBE's cost per key: the bytes the real program sends to a terminal for
// one key (through a pseudo-terminal), and the time the program's logic
// takes for one key on the headless back end; in the menu, in a blank text
// and inside an existing one, where a key moves the rest of the text.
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
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int quiet_ms = 40;  // no output for this long: the key is handled

// Bank 5, bit 3: the text the keys go to.
constexpr const char* open_the_text = "53";
constexpr const char* down = "\x1b[B";
constexpr const char* insert = "\x1b[2~";

// A tastel.txt whose 128 texts are each 300 characters long (6 of the 10
// rows), so that a key in the middle of one moves the rest of it.
void write_existing_texts(const fs::path& directory) {
  const std::string cycle = "CQ CQ DE DL1ABC DL1ABC PSE K 599 TU 73 ";
  std::string text;
  for (std::size_t i = 0; text.size() < 300; ++i) text += cycle[i % cycle.size()];
  std::string file;
  for (int slot = 0; slot < 128; ++slot) file += text + '\r';
  write_file(directory / "tastel.txt", file);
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
  std::printf("%-48s %8.1f bytes/key (most %zu, %zu keys)\n", what,
              static_cast<double>(figure.bytes) / static_cast<double>(figure.keys), figure.most, figure.keys);
}

void end_silbe(Terminal& terminal) {
  send(terminal, "\x03");
  drain(terminal);
  int status = 0;
  waitpid(terminal.child, &status, 0);
  close(terminal.master);
}

void terminal_bytes_in_the_menu_and_a_blank_text() {
  const WorkDir directory(false);
  Terminal terminal = start_silbe(directory.path());
  std::printf("%-48s %8zu bytes\n", "start-up, first menu screen", drain(terminal, 3000));

  print_bytes("menu: Down through the top window", measure_keys(terminal, std::vector<std::string>(19, down)));
  std::vector<std::string> bank;
  for (int i = 0; i < 10; ++i) {
    bank.push_back("5");
    bank.push_back("\x1b");
  }
  print_bytes("menu: open and close a bank window", measure_keys(terminal, bank));
  send(terminal, "5");
  drain(terminal);
  print_bytes("menu: Down in a bank window", measure_keys(terminal, std::vector<std::string>(8, down)));
  send(terminal, "3");
  drain(terminal);
  print_bytes("blank text: typing a letter", measure_keys(terminal, std::vector<std::string>(60, "A")));
  print_bytes("blank text: Backspace", measure_keys(terminal, std::vector<std::string>(20, "\x7f")));
  print_bytes("blank text: cursor Right", measure_keys(terminal, std::vector<std::string>(20, "\x1b[C")));
  end_silbe(terminal);
}

// The cursor in row 3 of a text of 6 rows: each key moves the 3 rows and a
// half after it in insert mode, only itself in overwrite mode.
void terminal_bytes_inside_an_existing_text() {
  const WorkDir directory(false);
  write_existing_texts(directory.path());
  Terminal terminal = start_silbe(directory.path());
  drain(terminal, 3000);
  send(terminal, open_the_text);
  drain(terminal);
  for (int row = 0; row < 2; ++row) send(terminal, down);
  drain(terminal);
  print_bytes("existing text: typing a letter, insert mode", measure_keys(terminal, std::vector<std::string>(30, "A")));
  print_bytes("existing text: Backspace, insert mode", measure_keys(terminal, std::vector<std::string>(30, "\x7f")));
  send(terminal, insert);
  drain(terminal);
  print_bytes("existing text: typing a letter, overwrite", measure_keys(terminal, std::vector<std::string>(30, "A")));
  end_silbe(terminal);
}

double headless_ms_per_key(bool existing_texts, const std::string& prefix, const std::string& key, int count) {
  const WorkDir directory;
  if (existing_texts) write_existing_texts(directory.path());
  HeadlessBackend backend;
  backend.keys(prefix);
  for (int i = 0; i < count; ++i) backend.keys(key);
  const auto start = std::chrono::steady_clock::now();
  try {
    run_program(backend, silbe_main);
  } catch (const ScriptExhausted&) {
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / count;
}

void processing_time() {
  constexpr int count = 20000;
  const std::string scan_down{'\0', static_cast<char>(scan::down)};
  const std::string in_row_3 = open_the_text + scan_down + scan_down;
  std::printf("%-48s %8.4f ms/key\n", "menu: Down in the top window", headless_ms_per_key(false, "", scan_down, count));
  std::printf("%-48s %8.4f ms/key\n", "menu: open and close a bank window",
              headless_ms_per_key(false, "", "5\x1b", count / 2) / 2);
  std::printf("%-48s %8.4f ms/key\n", "blank text: typing a letter",
              headless_ms_per_key(false, open_the_text, "A", count));
  // The cursor runs on through the text, and each letter pushes the last
  // cell out: every key moves the rest of a full text.
  std::printf("%-48s %8.4f ms/key\n", "existing text: typing a letter, insert mode",
              headless_ms_per_key(true, in_row_3, "A", count));
}

}  // namespace

int main() {
  std::printf("SILBE, bytes sent to an 80x25 xterm-256color terminal per key\n");
  terminal_bytes_in_the_menu_and_a_blank_text();
  terminal_bytes_inside_an_existing_text();
  std::printf("\nSILBE, processing time per key on the headless back end (typed ahead, nothing presented)\n");
  processing_time();
  return 0;
}
