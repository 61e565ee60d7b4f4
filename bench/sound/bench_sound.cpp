// bench_sound: the tone output through the real ALSA path, against a tone
// that switches when it sees the event (the naive way).
//
// 1. Into a capture file that never blocks: how far each edge lies from its
//    place (from the first edge on), the drift of the last edge, and the CPU.
// 2. Into the stand-in card (tests/sound/standin_card.cpp), which plays at its
//    own clock, 500 ppm slow, exact or 500 ppm fast: underruns, gaps inside
//    tones, edge error and drift against the card's own timeline, the card's
//    lowest margin and the CPU of the process, without and with a load of
//    busy loops on every core.
// 3. The player's loop through the console on a terminal, into the stand-in
//    card: the CPU of the process at 5, 20 and 130 ms units, split into the
//    program's thread (and of it the presenting of the screen) and the
//    sound's thread, without and with the load.
//
// Parts 2 and 3 run each case in a child process of its own, side by side.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "busy_loops.h"
#include "capture_config.h"
#include "child_runs.h"
#include "desktop_paths.h"
#include "edge_matching.h"
#include "keying.h"
#include "naive_sound.h"
#include "player_loop.h"
#include "real_players.h"
#include "sound.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {
const std::string test_signal = "000111010101011100000";

struct Kind {
  const char* name;
  std::unique_ptr<Sound> (*open)();
};
const Kind time_stamped{"time-stamped", [] { return open_sound(); }};
// The floor to compare with: a tone switched when the thread sees the event.
const Kind naive{"naive floor", open_naive_sound};

double percent(double cpu_seconds, double seconds) { return seconds > 0 ? 100 * cpu_seconds / seconds : 0; }

double ratio(double naive_figure, double stamped_figure) {
  return stamped_figure > 0 ? naive_figure / stamped_figure : INFINITY;
}

// 1. The capture file.

struct CaptureFigures {
  std::size_t runs_expected = 0;
  std::size_t runs_heard = 0;
  EdgeErrors errors;
  double sound_seconds = 0;
  double sound_cpu = 0;    // the sound's own threads
  double process_cpu = 0;  // with the keying and the device set-up
};

CaptureFigures play_into_capture(const Kind& kind, const std::string& units, double unit_ms, const fs::path& wav_path) {
  fs::remove(wav_path);
  const double process_before = process_cpu_seconds();
  std::unique_ptr<Sound> sound = kind.open();
  if (!sound) {
    std::fprintf(stderr, "bench_sound: the capture device does not open\n");
    std::exit(1);
  }
  key_in_real_time(*sound, units, unit_ms);
  // Time for the last edge to reach the device, for both kinds alike.
  sleep_until_ms(steady_ms() + 200);
  CaptureFigures figures;
  figures.sound_cpu = other_threads_cpu_seconds();
  sound->drain();
  sound.reset();
  figures.process_cpu = process_cpu_seconds() - process_before;

  const Wav wav = read_wav(wav_path);
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(units);
  figures.errors = edge_errors(intervals, runs, unit_ms * wav.rate / 1000.0);
  figures.runs_expected = runs.size();
  figures.runs_heard = intervals.size();
  figures.sound_seconds = static_cast<double>(wav.samples.size()) / wav.rate;
  return figures;
}

void print_capture(const Kind& kind, const CaptureFigures& figures) {
  std::printf(
      "  %-12s runs %zu/%zu  largest edge error %9.3f samples  drift %+9.3f samples  CPU %.3f %% of a core"
      " (process %.3f %%)\n",
      kind.name, figures.runs_heard, figures.runs_expected, figures.errors.largest, figures.errors.last,
      percent(figures.sound_cpu, figures.sound_seconds), percent(figures.process_cpu, figures.sound_seconds));
}

void compare_on_capture(const char* name, const std::string& units, double unit_ms, const fs::path& dir) {
  std::printf("%s, %zu units at %g ms (%.1f s each):\n", name, units.size(), unit_ms,
              static_cast<double>(units.size()) * unit_ms / 1000);
  std::fflush(stdout);
  const fs::path wav = dir / "capture.wav";
  setenv("ALSA_CONFIG_PATH", write_capture_config(dir, wav).c_str(), 1);
  const CaptureFigures stamped = play_into_capture(time_stamped, units, unit_ms, wav);
  print_capture(time_stamped, stamped);
  std::fflush(stdout);
  const CaptureFigures naive_figures = play_into_capture(naive, units, unit_ms, wav);
  print_capture(naive, naive_figures);
  // The time-stamped edge error is at the detector's own floor: a ratio to
  // it would measure the detector, so only the CPU is compared.
  std::printf("  CPU naive/time-stamped %.2f\n",
              ratio(naive_figures.sound_cpu / naive_figures.sound_seconds, stamped.sound_cpu / stamped.sound_seconds));
  std::fflush(stdout);
}

// 2. The stand-in card.

struct CardCase {
  const Kind* kind;
  double ppm;
  StandInCard card;
};

// Before DATPLAY plays a plane, its speed setting has played at least one
// pass of the test signal, 2.7 s at the start value.
constexpr double speed_setting_ms = 2730;

// In the child: the sound after the card has played for as long as the
// speed setting lets it, then the plane.
ChildReport play_plane_on_card(const CardCase& run, const fs::path& dir, const std::string& units, double unit_ms) {
  setenv("ALSA_CONFIG_PATH", write_standin_config(dir, run.card).c_str(), 1);
  std::unique_ptr<Sound> sound = run.kind->open();
  if (!sound) return {};
  sleep_until_ms(steady_ms() + speed_setting_ms);
  const double start_ms = steady_ms();
  const double process_before = process_cpu_seconds();
  const double sound_before = other_threads_cpu_seconds();
  key_in_real_time(*sound, units, unit_ms);
  sleep_until_ms(steady_ms() + 200);
  ChildReport report;
  report.seconds = (steady_ms() - start_ms) / 1000;
  report.process_cpu = process_cpu_seconds() - process_before;
  report.sound_cpu = other_threads_cpu_seconds() - sound_before;
  sound->drain();
  report.underruns = sound->underruns();
  report.done = true;
  return report;
}

void print_card_row(const CardCase& run, const ChildReport& report, const std::string& units, double unit_ms) {
  std::printf("  %+5.0f ppm  %-12s ", run.ppm, run.kind->name);
  if (!report.done) {
    std::printf("did not play\n");
    return;
  }
  const CardCounts counts = read_card_counts(run.card.stats);
  const Wav wav = read_wav(run.card.wav);
  const std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(units);
  const double samples_per_unit = unit_ms * wav.rate / 1000.0 * (1 + run.ppm * 1e-6);
  const EdgeErrors errors = edge_errors(intervals, runs, samples_per_unit);
  std::printf("%5d %5d %6d %9zu/%-5zu %10.3f %+11.3f %9.1f %8.1f %8.3f\n", report.underruns, counts.underruns,
              gaps_inside_tones(intervals, runs, samples_per_unit), intervals.size(), runs.size(), errors.largest,
              errors.last, counts.silent_ms, counts.lowest_margin_ms, percent(report.process_cpu, report.seconds));
}

void compare_on_card(const std::string& units, double unit_ms, const fs::path& dir, const char* load_name) {
  std::vector<CardCase> cases;
  for (double ppm : {-500.0, 0.0, 500.0}) {
    for (const Kind* kind : {&time_stamped, &naive}) {
      // ALSA_CONFIG_PATH is split at spaces, so the folder's name has none.
      std::string name = kind->name;
      std::replace(name.begin(), name.end(), ' ', '-');
      const fs::path case_dir = dir / (name + std::to_string(static_cast<int>(ppm)));
      fs::create_directories(case_dir);
      cases.push_back({kind, ppm, {case_dir / "card.wav", case_dir / "card.stats", ppm, 1}});
    }
  }
  std::vector<ChildRun> children;
  for (const CardCase& run : cases) {
    const fs::path case_dir = run.card.wav.parent_path();
    children.emplace_back([&run, case_dir, &units, unit_ms] { return play_plane_on_card(run, case_dir, units, unit_ms); },
                          false);
  }
  const std::vector<ChildReport> reports = finish(children);
  std::printf("  %s:\n", load_name);
  for (std::size_t i = 0; i < cases.size(); ++i) print_card_row(cases[i], reports[i], units, unit_ms);
  std::fflush(stdout);
}

void card_part(std::size_t unit_count, double unit_ms, int load_per_core, const fs::path& dir) {
  const std::string units = morse_like_plane(unit_count);
  std::printf("\nstand-in card, a plane of %zu units at %g ms (%.1f s), after %.1f s of the card playing; all six at once\n",
              units.size(), unit_ms, static_cast<double>(units.size()) * unit_ms / 1000, speed_setting_ms / 1000);
  std::printf("  %-22s %11s %6s %15s %10s %11s %9s %8s %8s\n", "", "underruns", "gaps", "runs heard", "largest",
              "drift", "silent", "lowest", "CPU %");
  std::printf("  %-22s %11s %6s %15s %10s %11s %9s %8s %8s\n", "", "sound card", "", "", "edge smp", "smp",
              "ms", "margin ms", "process");
  std::fflush(stdout);
  compare_on_card(units, unit_ms, dir / "idle", "no load");
  {
    const BusyLoops load(load_per_core);
    compare_on_card(units, unit_ms, dir / "loaded", (std::to_string(load_per_core) + " busy loops per core").c_str());
  }
}

// 3. The player's loop.

void cpu_part(double seconds, int heavy_load, const fs::path& dir) {
  std::printf("\nthe player's loop through the console on a terminal, into the stand-in card, %g s each, three at once\n",
              seconds);
  std::printf("  %-8s %-22s %10s %12s %10s %12s %10s %8s\n", "unit", "load", "process %", "program's %", "present %",
              "sound's %", "underruns", "margin");
  std::fflush(stdout);
  for (int load_per_core : {0, heavy_load}) {
    std::optional<BusyLoops> load;
    if (load_per_core > 0) load.emplace(load_per_core);
    const std::vector<double> unit_lengths{5, 20, 130};
    std::vector<StandInCard> cards;
    std::vector<ChildRun> children;
    for (double unit_ms : unit_lengths) {
      const fs::path case_dir = dir / ("cpu" + std::to_string(load_per_core) + "-" + std::to_string(int(unit_ms)));
      fs::create_directories(case_dir);
      cards.push_back({case_dir / "card.wav", case_dir / "card.stats", 0, 1});
      const fs::path config = write_standin_config(case_dir, cards.back());
      children.emplace_back(
          [config, unit_ms, seconds] {
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            return play_through_console(unit_ms, seconds);
          },
          true);
    }
    const std::vector<ChildReport> reports = finish(children);
    const std::string load_name = load_per_core ? std::to_string(load_per_core) + " busy loops per core" : "none";
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const ChildReport& report = reports[i];
      const CardCounts counts = read_card_counts(cards[i].stats);
      std::printf("  %-8s %-22s %10.3f %12.3f %10.3f %12.3f %10d %8.1f\n",
                  (std::to_string(int(unit_lengths[i])) + " ms").c_str(), load_name.c_str(),
                  percent(report.process_cpu, report.seconds), percent(report.main_cpu, report.seconds),
                  percent(report.present_cpu, report.seconds), percent(report.sound_cpu, report.seconds),
                  counts.underruns, counts.lowest_margin_ms);
    }
    std::fflush(stdout);
  }
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"bench_sound: edge placement, underruns, margin and CPU of the tone output"};
  std::vector<double> planes{5};
  std::size_t card_units = 4096;
  double card_unit_ms = 50;
  int load_per_core = 3;
  double cpu_seconds = 30;
  std::vector<double> real_units{5, 20, 50, 130};
  double real_seconds = 15;
  DesktopRun desktop;
  std::vector<std::string> parts{"capture", "card", "loop", "real", "desktop"};
  app.add_option("--planes", planes, "unit lengths (ms) of whole planes into the capture file")->delimiter(',');
  app.add_option("--card-units", card_units, "units of the plane on the stand-in card")->check(CLI::Range(100, 4096));
  app.add_option("--card-unit-ms", card_unit_ms, "unit length (ms) on the stand-in card")->check(CLI::Range(5, 130));
  app.add_option("--load", load_per_core, "busy loops per core for the runs under load")->check(CLI::Range(1, 8));
  app.add_option("--cpu-seconds", cpu_seconds, "how long each loop of part 3 plays")->check(CLI::Range(5, 600));
  app.add_option("--real-units", real_units, "unit lengths (ms) of the real datplay beside cw")->delimiter(',');
  app.add_option("--real-seconds", real_seconds, "how long the CPU of the real players is measured")
      ->check(CLI::Range(2, 18));
  app.add_option("--desktop-unit-ms", desktop.unit_ms, "unit length (ms) through the sound servers")
      ->check(CLI::Range(5, 130));
  app.add_option("--desktop-paths", desktop.paths, "which desktop paths to run: pulseaudio, pipewire, pipewire-pulse")
      ->delimiter(',')
      ->check(CLI::IsMember(desktop_path_keys()));
  app.add_option("--parts", parts, "which parts to run: capture, card, loop, real, desktop")
      ->delimiter(',')
      ->check(CLI::IsMember({"capture", "card", "loop", "real", "desktop"}));
  CLI11_PARSE(app, argc, argv);
  desktop.load_per_core = load_per_core;
  const auto runs = [&parts](const char* part) { return std::find(parts.begin(), parts.end(), part) != parts.end(); };

  const WorkDir dir(false);
  std::printf("bench_sound: %d Hz tone through the real ALSA path; edges measured from the first edge\n\n", keying_hz);
  if (runs("capture")) {
    std::printf("capture file (never blocks: paced by the steady clock)\n");
    for (double ms : {5.0, 130.0}) compare_on_capture("test signal", test_signal, ms, dir.path());
    const std::string plane = morse_like_plane(4096);
    for (double ms : planes) compare_on_capture("plane", plane, ms, dir.path());
    unsetenv("ALSA_CONFIG_PATH");
  }
  if (runs("card")) card_part(card_units, card_unit_ms, load_per_core, dir.path());
  if (runs("loop")) cpu_part(cpu_seconds, load_per_core, dir.path());
  if (runs("real")) compare_real_players(real_units, real_seconds, load_per_core, dir.path());
  if (runs("desktop")) compare_on_desktop_servers(desktop, dir.path());

  std::printf(
      "\ntargets: capture file: edge error and drift at most 0.01 samples; stand-in card: 0 underruns and no gap at\n"
      "+-500 ppm, also under load, edge error and drift at most 1 sample; the real datplay: whole process at or\n"
      "below cw's at 20, 50 and 130 ms, at most 0.5 %% of a core at 5 ms, its sound thread at most 0.12 %%\n");
  return 0;
}
