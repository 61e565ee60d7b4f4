// Figures of the keyer tool: each command on one full image, run in process
// on real files as the program runs it, beside a peer (the converter program
// on the headless back end, a naive decoder that matches pattern strings);
// wav of the longest plane against real time; and the real program's peak
// memory for wav of that plane and import and export of 300 MB, beside an
// earlier keyer binary given with --before PATH.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "conversion.h"
#include "headless.h"
#include "keyer.h"
#include "morse.h"
#include "tastel.h"
#include "text_slots.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int keyer(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"keyer"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::ostringstream out;
  std::ostringstream err;
  return run_keyer(static_cast<int>(argv.size()), argv.data(), out, err);
}

// 255 characters of every kind in every slot: about 2700 units each, the
// busiest image a text file gives.
SlotTexts full_texts() {
  const std::string cycle = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 /=?,.- ";
  SlotTexts texts;
  for (std::size_t slot = 0; slot < texts.size(); ++slot)
    for (std::size_t i = 0; texts[slot].size() < 255; ++i) texts[slot] += cycle[(i + slot) % cycle.size()];
  return texts;
}

// The naive way: the plane as a string of '0' and '1', and at each place
// the first pattern of the table that matches there.
std::string naive_decode(const std::string& units) {
  std::vector<std::pair<std::string, char>> patterns;
  for (int byte = 33; byte < 127; ++byte) {
    if (byte >= 'a' && byte <= 'z') continue;
    const UnitPattern pattern = morse_pattern(static_cast<std::uint8_t>(byte), false);
    if (pattern.length > 0) patterns.emplace_back(std::string(pattern.text()), static_cast<char>(byte));
  }
  std::sort(patterns.begin(), patterns.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string text;
  std::size_t at = 5;
  while (at < units.size() && units.find('1', at) != std::string::npos) {
    if (units.compare(at, 4, "0000") == 0) {
      text += ' ';
      at += 4;
      continue;
    }
    bool found = false;
    for (const auto& [pattern, ch] : patterns) {
      if (units.compare(at, pattern.size(), pattern) != 0) continue;
      text += ch;
      at += pattern.size();
      found = true;
      break;
    }
    if (!found) break;
  }
  return text;
}

void naive_decode_image(const std::string& image) {
  for (int slot = 0; slot < 128; ++slot) {
    std::string units(4096, '0');
    for (int unit = 0; unit < 4096; ++unit)
      if ((image[static_cast<std::size_t>((slot / 8) * 4096 + unit)] >> (slot % 8)) & 1) units[static_cast<std::size_t>(unit)] = '1';
    volatile std::size_t length = naive_decode(units).size();
    (void)length;
  }
}

SlotTexts tastel_texts;

void tastel_conversion() {
  BankAccumulator bank;
  for (int b = 0; b < 16; ++b) {
    clear_bank(bank);
    for (int bit = 0; bit < 8; ++bit) {
      clear_screen();
      encode_text(tastel_texts[static_cast<std::size_t>(b * 8 + bit)], bit, bank, false, echo_encoded_character);
    }
  }
}

void print_row(const char* what, double ms, const char* peer, double peer_ms) {
  std::printf("  %-8s %8.3f ms  %-5s  %-38s %9.3f ms  %7.1fx\n", what, ms, ms < 5 ? "< 5" : "OVER", peer, peer_ms,
              peer_ms / ms);
}

void bench_commands() {
  const SlotTexts texts = full_texts();
  {
    std::ofstream file("tastel.txt", std::ios::binary);
    file << text_file_bytes(texts);
  }
  const std::vector<std::uint8_t> image = convert_texts(texts, false).image;
  const std::string image_bytes(image.begin(), image.end());
  std::ofstream("read.bin", std::ios::binary) << image_bytes.substr(0, 65535) << '\x01';
  tastel_texts = texts;
  constexpr int runs = 50;

  std::printf("Commands on one full image (128 texts of 255 characters), median of %d runs:\n", runs);
  std::printf("  %-8s %11s  %-5s  %-38s %12s  %8s\n", "command", "time", "goal", "peer", "peer time", "ratio");
  const double convert = median_ms(runs, [] { keyer({"convert", "-q"}); });
  const double tastel = median_ms(runs, [] {
    HeadlessBackend backend;
    run_program(backend, tastel_conversion);
  });
  print_row("convert", convert, "TASTEL's encoding and bit screens", tastel);
  const double core = median_ms(runs, [&texts] { convert_texts(texts, false); });
  std::printf("  %-8s %8.3f ms         (of which the image in memory; the rest is the file, synced)\n", "", core);
  const double decode = median_ms(runs, [] { keyer({"decode"}); });
  const double naive = median_ms(runs, [&image_bytes] { naive_decode_image(image_bytes); });
  print_row("decode", decode, "naive: pattern strings, one reading", naive);
  print_row("info", median_ms(runs, [] { keyer({"info"}); }), "naive decode", naive);
  // The worst case: a dump of noise, where almost every place is named.
  std::string noise(65536, '\0');
  unsigned state = 1;
  for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  std::ofstream("noise.bin", std::ios::binary) << noise;
  const double noisy = median_ms(10, [] { keyer({"decode", "noise.bin"}); });
  std::printf("  %-8s %8.3f ms         (a dump of noise, every unreadable place named)\n", "decode", noisy);
  print_row("diff", median_ms(runs, [] { keyer({"diff", "tastel.dat", "read.bin"}); }), "naive decode of both",
            2 * naive);
}

void bench_wav() {
  // Bank 0, bit 0 key down in every unit: the plane plays all 4096 units.
  std::ofstream("whole.dat", std::ios::binary) << std::string(65536, '\x01');
  const double sound_seconds = 4096 * 0.130;
  std::printf("\nwav of the longest plane (4096 units at 130 ms, %.1f s of sound), median of 5 runs:\n", sound_seconds);
  for (const char* name : {"whole.wav", "whole.flac", "whole.ogg"}) {
    const double ms = median_ms(5, [name] { keyer({"wav", "--force", "-o", name, "0", "0", "whole.dat"}); });
    std::printf("  %-10s %8.1f ms  %8.0f x real time  %s\n", fs::path(name).extension().c_str(), ms,
                sound_seconds * 1000 / ms, fs::path(name).extension() == ".wav" ? (sound_seconds * 1000 / ms >= 500 ? "(goal 500 x: met)" : "(goal 500 x: MISSED)") : "");
  }
}

// The real program in a child, its output into a file: the wall time and
// the child's peak resident memory. A child counts the memory it had
// before exec too, so the children come from a launcher forked when this
// benchmark was still small, as a shell or time(1) would start them.
struct ProgramRun {
  int status = -1;
  double ms = 0;
  long peak_kb = 0;
};

// The first of `arguments` is the folder to run in.
ProgramRun run_and_measure(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::size_t at = 1; at < arguments.size(); ++at) argv.push_back(const_cast<char*>(arguments[at].c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(arguments[0].c_str()) != 0) std::_Exit(127);
    const int out = open("program.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    std::_Exit(127);
  }
  ProgramRun run;
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_kb = usage.ru_maxrss;
  return run;
}

// Requests are the current folder, the program and its arguments, each
// ended by a zero byte, and an empty one at the end; the answer is a
// ProgramRun.
class Launcher {
 public:
  Launcher() {
    int requests[2];
    int answers[2];
    if (pipe(requests) != 0 || pipe(answers) != 0) throw std::runtime_error("no pipe for the launcher");
    if (fork() == 0) {
      close(requests[1]);
      close(answers[0]);
      serve(requests[0], answers[1]);
      std::_Exit(0);
    }
    close(requests[0]);
    close(answers[1]);
    requests_ = requests[1];
    answers_ = answers[0];
  }

  ProgramRun run(const fs::path& program, const std::vector<std::string>& arguments) {
    std::string request = fs::current_path().string() + '\0' + program.string() + '\0';
    for (const std::string& argument : arguments) request += argument + '\0';
    request += '\0';
    ProgramRun answer;
    if (write(requests_, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        read(answers_, &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer))
      throw std::runtime_error("the launcher is gone");
    return answer;
  }

 private:
  static void serve(int requests, int answers) {
    std::vector<std::string> arguments;
    std::string argument;
    char ch = 0;
    while (read(requests, &ch, 1) == 1) {
      if (ch != '\0') {
        argument += ch;
      } else if (!argument.empty()) {
        arguments.push_back(std::exchange(argument, {}));
      } else {
        const ProgramRun run = run_and_measure(arguments);
        arguments.clear();
        if (write(answers, &run, sizeof run) != static_cast<ssize_t>(sizeof run)) return;
      }
    }
  }

  int requests_ = -1;
  int answers_ = -1;
};

// A text file whose first line holds `size` bytes, then 127 short texts,
// each line ended by `end`.
void write_long_line_file(const char* name, std::size_t size, char end) {
  std::ofstream file(name, std::ios::binary);
  const std::string block(1 << 20, 'E');
  for (std::size_t written = 0; written < size; written += block.size())
    file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  file << end;
  for (int slot = 2; slot <= 128; ++slot) file << "CQ DE DL1ABC " << slot << end;
}

// Short lines of `size` bytes in all: far more than 128 texts.
void write_short_lines_file(const char* name, std::size_t size) {
  std::ofstream file(name, std::ios::binary);
  std::string block;
  while (block.size() < (1 << 20)) block += "CQ CQ DE DL1ABC TEST\n";
  for (std::size_t written = 0; written < size; written += block.size()) file << block;
}

void print_memory_row(const char* what, const ProgramRun& run, std::size_t input_bytes, long goal_kb) {
  std::printf("    %-9s exit %3d %9.0f ms %9ld KB peak", what, run.status, run.ms, run.peak_kb);
  if (input_bytes > 0) std::printf(" %7.0f MB/s", static_cast<double>(input_bytes) / 1e6 / (run.ms / 1000));
  if (goal_kb > 0) std::printf("  (goal under %ld KB: %s)", goal_kb, run.peak_kb < goal_kb ? "met" : "MISSED");
  std::printf("\n");
}

// Peak memory of the real program on the largest inputs, and beside it an
// earlier keyer binary when one is named (--before PATH).
void bench_memory(Launcher& launcher, const std::vector<fs::path>& programs) {
  constexpr std::size_t huge = 300'000'000;
  constexpr long goal_kb = 30 * 1024;
  write_long_line_file("long_lines.txt", huge, '\n');
  write_long_line_file("long_texts.txt", huge, '\r');
  write_short_lines_file("short_lines.txt", huge);
  std::printf("\nPeak memory of the program (a child of its own), 300 MB inputs:\n");
  for (const fs::path& program : programs) {
    std::printf("  %s\n", program.c_str());
    print_memory_row("wav", launcher.run(program, {"wav", "--force", "-o", "whole.wav", "0", "0", "whole.dat"}),
                     0, goal_kb);
    print_memory_row("import", launcher.run(program, {"import", "--force", "-o", "imported.txt", "long_lines.txt"}),
                     huge, goal_kb);
    print_memory_row("export", launcher.run(program, {"export", "long_texts.txt"}), huge, goal_kb);
    std::printf("    (import and export: a first line of 300 MB, then 127 short ones; goal 100 MB/s)\n");
    print_memory_row("import", launcher.run(program, {"import", "--force", "-o", "refused.txt", "short_lines.txt"}),
                     0, goal_kb);
    std::printf("    (import: 300 MB of short lines, refused at the 129th; the time is that of the refusal)\n");
  }
}

std::vector<fs::path> programs_to_measure(int argc, char** argv) {
  std::vector<fs::path> programs{program_dir() / "keyer"};
  for (int at = 1; at + 1 < argc; ++at)
    if (std::string(argv[at]) == "--before") programs.push_back(fs::absolute(argv[at + 1]));
  return programs;
}
}  // namespace

int main(int argc, char** argv) {
  Launcher launcher;
  const std::vector<fs::path> programs = programs_to_measure(argc, argv);
  const WorkDir dir;
  bench_commands();
  bench_wav();
  bench_memory(launcher, programs);
  return 0;
}
