/*
 * Plays a keying pattern through the console and measures the CPU time spent meanwhile. The
 * terminal back end is wrapped so that presenting is timed apart, and run_program drives the
 * wrapper and calls the play function. That function takes no arguments, so its settings and its
 * report pass through one global, which must be filled before run_program starts and allows one
 * play at a time.
 */
#include "player_loop.h"

#include <cstdlib>
#include <string>

#include "console.h"
#include "keying.h"
#include "terminal.h"

namespace {
// The terminal back end, with the CPU time its presenting takes.
class TimedBackend final : public Backend {
 public:
  explicit TimedBackend(Backend& inner) : inner_(inner) {}

  double present_cpu = 0;

  void present(const Screen& screen) override {
    // CPU time of the calling thread, so time spent blocked in the terminal does not count.
    const double before = thread_cpu_seconds();
    inner_.present(screen);
    present_cpu += thread_cpu_seconds() - before;
  }
  std::optional<InputEvent> next_event(std::optional<double> until_ms) override { return inner_.next_event(until_ms); }
  bool detect_mouse() override { return inner_.detect_mouse(); }
  double now_ms() override { return inner_.now_ms(); }
  double run_ahead_ms() override { return inner_.run_ahead_ms(); }
  std::optional<int> stop_request() override { return inner_.stop_request(); }
  void tone(double at_ms, int hz) override { inner_.tone(at_ms, hz); }
  void bell(double at_ms) override { inner_.bell(at_ms); }
  void tones_given_until(double at_ms) override { inner_.tones_given_until(at_ms); }
  void close(const Screen& screen) override { inner_.close(screen); }
  void write_report(std::string_view line) override { inner_.write_report(line); }

 private:
  Backend& inner_;
};

// run_program takes a plain function: what it plays and what it found.
struct Loop {
  double unit_ms = 0;
  double seconds = 0;
  TimedBackend* backend = nullptr;
  ChildReport report;
};
Loop loop;

void play_units() {
  const std::string units = morse_like_plane(4096);
  // Rounded down to whole units: 10 s at 20 ms gives 500. The pattern repeats when the count
  // exceeds its length.
  const auto count = static_cast<std::size_t>(loop.seconds * 1000 / loop.unit_ms);
  const double start_ms = steady_ms();
  const double process_before = process_cpu_seconds();
  const double main_before = thread_cpu_seconds();
  const double sound_before = other_threads_cpu_seconds();
  // The counters run on from before the play, so each is read here and subtracted at the end; what
  // was presented earlier drops out.
  const double present_before = loop.backend->present_cpu;
  for (std::size_t unit = 0; unit < count; ++unit) {
    if (units[unit % units.size()] == '1') {
      tone_on(keying_hz);
    } else {
      tone_off();
    }
    wait_ms(static_cast<std::int32_t>(loop.unit_ms));
  }
  // The last unit may be key down, which would leave the tone sounding.
  tone_off();
  loop.report.seconds = (steady_ms() - start_ms) / 1000;
  loop.report.process_cpu = process_cpu_seconds() - process_before;
  loop.report.main_cpu = thread_cpu_seconds() - main_before;
  loop.report.sound_cpu = other_threads_cpu_seconds() - sound_before;
  loop.report.present_cpu = loop.backend->present_cpu - present_before;
  // Set last, so it marks a play that reached its end with the figures filled in.
  loop.report.done = true;
}
}  // namespace

ChildReport play_through_console(double unit_ms, double seconds) {
  setenv("TERM", "xterm-256color", 1);
  TerminalBackend terminal;
  TimedBackend timed(terminal);
  loop.unit_ms = unit_ms;
  loop.seconds = seconds;
  // Points to a local, so it is valid only until this function returns.
  loop.backend = &timed;
  run_program(timed, play_units);
  return loop.report;
}
