// Figures of the keyer tool: each command on one full image, run in process
// on real files as the program runs it, beside a peer (the converter program
// on the headless back end, a naive decoder that matches pattern strings);
// and wav of the longest plane against real time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "conversion.h"
#include "headless.h"
#include "keyer.h"
#include "morse.h"
#include "tastel.h"
#include "text_slots.h"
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
}  // namespace

int main() {
  const WorkDir dir;
  bench_commands();
  bench_wav();
  return 0;
}
