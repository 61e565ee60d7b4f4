// Figures of the converter: conversion time without the waits, in its parts
// and as a whole, start-up time of the real program to its first screen,
// and peak memory.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "data_file_name.h"
#include "headless.h"
#include "image_file.h"
#include "morse.h"
#include "tastel.h"
#include "work_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 255 characters of letters, digits, spaces and signs: about 2700 units,
// well inside a bank, so every character is encoded and written.
std::string long_text(int slot) {
  const std::string cycle = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 /=?,.- ";
  std::string text;
  for (std::size_t i = 0; text.size() < 255; ++i) text += cycle[(i + static_cast<std::size_t>(slot)) % cycle.size()];
  return text;
}

std::vector<std::string> texts;
std::array<BankAccumulator, 16> banks;

// The conversion's parts, each alone. Encoding keeps its banks for the
// writing part.
void encode_in_memory() {
  for (int b = 0; b < 16; ++b) {
    clear_bank(banks[static_cast<std::size_t>(b)]);
    for (int bit = 0; bit < 8; ++bit)
      encode_text(texts[static_cast<std::size_t>(b * 8 + bit)], bit, banks[static_cast<std::size_t>(b)], false, {});
  }
}

void encode_with_echo() {
  BankAccumulator bank;
  for (int b = 0; b < 16; ++b) {
    clear_bank(bank);
    for (int bit = 0; bit < 8; ++bit) {
      clear_screen();
      encode_text(texts[static_cast<std::size_t>(b * 8 + bit)], bit, bank, false, echo_encoded_character);
    }
  }
}

void write_image() {
  ImageFile image(image_file_name);
  for (const BankAccumulator& bank : banks) write_bank(bank, image);
  image.commit();
}

void write_text_file(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& text : texts) out << text << '\r';
}

struct Measure {
  const char* what;
  void (*body)();
  const char* keys;
  std::vector<double> ms;
};

// The runs of the parts and of the whole program take turns, so that a
// busy moment of the machine or of its disk falls on all of them alike.
void bench_conversion() {
  const WorkDir dir(false);
  fs::current_path(dir.path());
  write_text_file(dir.path() / "tastel.txt");
  encode_in_memory();
  Measure measures[] = {
      {"encode_text of every text into 16 banks, in memory", encode_in_memory, "", {}},
      {"the same with the bit screens' echo of each character", encode_with_echo, "", {}},
      {"writing the 16 banks and replacing tastel.dat", write_image, "", {}},
      {"whole program on virtual time (no waits)", tastel_main, "\rn", {}},
  };
  constexpr int runs = 30;
  for (int run = 0; run < runs; ++run) {
    for (Measure& measure : measures) {
      HeadlessBackend backend;
      backend.keys(measure.keys);
      const auto start = Clock::now();
      const int code = run_program(backend, measure.body);
      measure.ms.push_back(ms_since(start));
      if (code != 0) std::printf("%s ended with %d\n", measure.what, code);
    }
  }
  fs::current_path(fs::temp_directory_path());
  std::printf("conversion, 128 texts of 255 characters into the 65536-byte image (median of %d runs):\n", runs);
  for (const Measure& measure : measures) std::printf("  %-55s %7.2f ms\n", measure.what, median(measure.ms));
  std::printf("  (the whole program holds the echo and the writing, and also reads tastel.txt and\n"
              "  draws every screen; replacing the file includes waiting for the disk, fsync)\n");
}

// A headless run in a child over a text file whose first line is 300 MB:
// the child's peak memory shows that the file is streamed.
void bench_memory_on_huge_file() {
  const WorkDir dir(false);
  {
    std::ofstream out(dir.path() / "tastel.txt", std::ios::binary);
    const std::string chunk(1 << 20, 'H');
    for (int i = 0; i < 300; ++i) out << chunk;
    out << '\r';
    for (int slot = 2; slot <= slot_count; ++slot) out << texts[static_cast<std::size_t>(slot - 1)] << '\r';
  }
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    fs::current_path(dir.path());
    HeadlessBackend backend;
    backend.keys("\rn");
    std::_Exit(run_program(backend, tastel_main));
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("a 300 MB line in the text file: exit %d after %.0f ms, child peak memory %ld KB\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, ms_since(start), usage.ru_maxrss);
}

// Starts the real program on a pseudo terminal of 80x25 and reads until its
// intro title arrives; then Ctrl-C ends it.
bool start_real_program(const fs::path& program, const fs::path& dir, double& start_ms, long& peak_kb) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) std::_Exit(127);
    setenv("TERM", "xterm-256color", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  std::string seen;
  bool found = false;
  while (!found && ms_since(start) < 10000) {
    pollfd wait_for{master, POLLIN, 0};
    if (poll(&wait_for, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    found = seen.find("TASTEL ***") != std::string::npos;
  }
  start_ms = ms_since(start);
  const char ctrl_c = 3;
  if (write(master, &ctrl_c, 1) != 1) kill(child, SIGTERM);
  // Drain until the program has gone, so it never blocks on a full pty.
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, WNOHANG, &usage) == child) {
      peak_kb = usage.ru_maxrss;
      close(master);
      return found;
    }
    pollfd drain{master, POLLIN, 0};
    if (poll(&drain, 1, 100) > 0) {
      char buffer[4096];
      if (read(master, buffer, sizeof buffer) <= 0) break;
    }
  }
  kill(child, SIGKILL);
  rusage usage{};
  int status = 0;
  wait4(child, &status, 0, &usage);
  peak_kb = usage.ru_maxrss;
  close(master);
  return found;
}

void bench_start_up() {
  const fs::path program = fs::path(KEYER_BIN_DIR) / "tastel";
  const WorkDir dir(false);
  write_text_file(dir.path() / "tastel.txt");
  std::vector<double> times;
  long peak_kb = 0;
  for (int run = 0; run < 10; ++run) {
    double ms = 0;
    long kb = 0;
    if (!start_real_program(program, dir.path(), ms, kb)) {
      std::printf("start-up: %s showed no intro screen within 10 s\n", program.c_str());
      return;
    }
    times.push_back(ms);
    peak_kb = std::max(peak_kb, kb);
  }
  std::printf("start-up of %s to the intro screen: median %.1f ms, best %.1f ms (%zu runs), peak memory %ld KB\n",
              program.c_str(), median(times), *std::min_element(times.begin(), times.end()), times.size(), peak_kb);
}

}  // namespace

int main() {
  for (int slot = 1; slot <= slot_count; ++slot) texts.push_back(long_text(slot));
  bench_conversion();
  bench_memory_on_huge_file();
  bench_start_up();
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("peak memory of this benchmark process: %ld KB\n", self.ru_maxrss);
  return 0;
}
