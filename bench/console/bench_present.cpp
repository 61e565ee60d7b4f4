// bench_present: what one unit of a play costs the console when the screen
// is still: a tone event and a wait of 0 ms, with the presentation skipped
// by the screen's version, against comparing the 2000 cells at every wait as
// a back end without the version must.
#include <chrono>
#include <cstdio>

#include "backend.h"
#include "console.h"

namespace {
constexpr int units = 2'000'000;

// Answers at once: no input, a clock that stands still.
class QuietBackend : public Backend {
 public:
  void present(const Screen& screen) override {
    ++presents;
    if (compare_cells) shown_still = shows(screen);
    shown = screen;
  }
  std::optional<InputEvent> next_event(std::optional<double>) override { return std::nullopt; }
  bool detect_mouse() override { return false; }
  double now_ms() override { return 0; }
  std::optional<int> stop_request() override { return std::nullopt; }
  void tone(double, int hz) override { last_hz = hz; }
  void bell(double) override {}
  void close(const Screen&) override {}
  void write_report(std::string_view) override {}

  bool shows(const Screen& screen) const {
    for (int row = 1; row <= screen_rows; ++row)
      for (int column = 1; column <= screen_columns; ++column)
        if (!(screen.at(column, row) == shown.at(column, row))) return false;
    return true;
  }

  bool compare_cells = false;
  bool shown_still = false;
  long presents = 0;
  int last_hz = 0;
  Screen shown;
};

QuietBackend* current = nullptr;

void play_units() {
  put_text("Bank #2 Welches Bit soll ausgegeben werden (0...7,-1 = Ende) ? 3");
  for (int unit = 0; unit < units; ++unit) {
    if (unit & 1) {
      tone_on(2200);
    } else {
      tone_off();
    }
    wait_ms(0);
    // Without the version every wait presents and the cells are compared.
    if (current->compare_cells) current->present(console_screen());
  }
}

double ns_per_unit(bool compare_cells, long& presents) {
  QuietBackend backend;
  backend.compare_cells = compare_cells;
  current = &backend;
  const auto start = std::chrono::steady_clock::now();
  run_program(backend, play_units);
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  presents = backend.presents;
  return took.count() / units;
}
}  // namespace

int main() {
  long ours_presents = 0, naive_presents = 0;
  const double ours = ns_per_unit(false, ours_presents);
  const double naive = ns_per_unit(true, naive_presents);
  std::printf("units of a play on a still screen: %d\n", units);
  std::printf("  version check: %8.1f ns a unit, %ld presentations\n", ours, ours_presents);
  std::printf("  cell compare:  %8.1f ns a unit, %ld presentations\n", naive, naive_presents);
  std::printf("  ratio (compare / version): %.1f\n", naive / ours);
}
