#include "real_players.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "bare_wakes.h"
#include "bit_plane.h"
#include "busy_loops.h"
#include "geometry.h"
#include "capture_config.h"
#include "edge_matching.h"
#include "keying.h"
#include "morse.h"
#include "process_cpu.h"
#include "tmux_session.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {
// DATPLAY's speed setting takes 5 ms per '+'.
constexpr double unit_step_ms = 5;
// The rate cw asks for; DATPLAY asks for 48000.
constexpr int cw_rate = 44100;
// Measured from this long after the play began, so start-up is not counted.
constexpr double settle_seconds = 1;
// One long word: cw's pause between words is longer than TASTEL's.
constexpr const char* word = "PARIS";

// A thread's CPU over the measured stretch, and how often it woke in it.
struct ThreadShare {
  double ns = 0;
  double runs = 0;
};

struct PlayerRun {
  bool played = false;
  double seconds = 0;
  double process_ns = 0;  // without the stand-in card's recorder
  std::optional<ThreadShare> sound;  // the sound thread, where it is known
  ThreadShare floor;  // the bare wakes, over the same stretch
  double card_ns = 0;  // the stand-in card's recorder, a card's DMA
  fs::path wav;
  fs::path stats;
};

struct Case {
  const char* player;
  double unit_ms;  // as asked for; cw keys whole words per minute
  double played_unit_ms;
  int rate;
  fs::path dir;
  PlayerRun run;
};

StandInCard card_in(const fs::path& dir, int rate) {
  return {dir / "card.wav", dir / "card.stats", 0, 1, rate, true};
}

void sleep_seconds(double seconds) { sleep_until_ms(steady_ms() + seconds * 1000); }

ThreadShare sound_thread_so_far(pid_t pid) {
  return {thread_cpu_ns(pid, "keyer-sound"), thread_runs(pid, "keyer-sound")};
}
ThreadShare floor_so_far(const BareWakes& floor) { return {floor.cpu_ns(), floor.runs()}; }
ThreadShare since(const ThreadShare& before, const ThreadShare& now) {
  return {now.ns - before.ns, now.runs - before.runs};
}

// CPU over a stretch of the play that leaves out its start and end.
void measure(pid_t pid, double seconds, PlayerRun& run, bool has_sound_thread, const BareWakes& floor) {
  sleep_seconds(settle_seconds);
  const double start = steady_ms();
  const double process_before = process_cpu_ns(pid);
  const ThreadShare sound_before = sound_thread_so_far(pid);
  const ThreadShare floor_before = floor_so_far(floor);
  const double card_before = thread_cpu_ns(pid, standin_card_thread);
  sleep_seconds(seconds);
  run.card_ns = thread_cpu_ns(pid, standin_card_thread) - card_before;
  run.process_ns = process_cpu_ns(pid) - process_before - run.card_ns;
  if (has_sound_thread) run.sound = since(sound_before, sound_thread_so_far(pid));
  run.floor = since(floor_before, floor_so_far(floor));
  run.seconds = (steady_ms() - start) / 1000;
}

void run_datplay(Case& run, const std::string& image, double play_seconds, double seconds, const BareWakes& floor) {
  const StandInCard card = card_in(run.dir, run.rate);
  const std::unique_ptr<TmuxSession> datplay = datplay_at_bit_prompt(
      run.dir, image, run.unit_ms, {{"ALSA_CONFIG_PATH", write_standin_config(run.dir, card).string()}});
  if (!datplay) return;
  datplay->type_line("0");
  const double began = steady_ms();
  measure(datplay->program_pid(), seconds, run.run, true, floor);
  sleep_seconds(std::max(0.0, play_seconds + 0.5 - (steady_ms() - began) / 1000));
  run.run.played = quit_datplay(*datplay);
  run.run.wav = card.wav;
  run.run.stats = card.stats;
}

void run_cw(Case& run, const std::string& text, double seconds, const BareWakes& floor) {
  write_file(run.dir / "text.txt", text + "\n");
  const StandInCard card = card_in(run.dir, run.rate);
  const std::string config = "ALSA_CONFIG_PATH=" + write_standin_config(run.dir, card).string();
  std::vector<std::string> command = cw_command(run.dir / "text.txt", run.unit_ms, CwOutput::alsa_default);
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
  environment.push_back(const_cast<char*>(config.c_str()));
  environment.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "cw", nullptr, nullptr, const_cast<char* const*>(argv.data()), environment.data()) != 0)
    return;
  measure(pid, seconds, run.run, false, floor);
  int status = 0;
  waitpid(pid, &status, 0);
  run.run.played = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.run.wav = card.wav;
  run.run.stats = card.stats;
}

void print_case(const Case& run, const std::string& units) {
  std::printf("  %-8s %-8s ", (std::to_string(std::lround(run.unit_ms)) + " ms").c_str(), run.player);
  if (!run.run.played) {
    std::printf("did not play\n");
    return;
  }
  const Wav wav = read_wav(run.run.wav);
  const CardCounts counts = read_card_counts(run.run.stats);
  std::vector<Interval> intervals = tone_intervals(wav.samples, wav.rate, keying_hz);
  const std::vector<UnitRun> runs = key_down_runs(units);
  // DATPLAY's speed setting sounds its test signal before the plane.
  if (intervals.size() > runs.size()) intervals.erase(intervals.begin(), intervals.end() - runs.size());
  const double samples_per_unit = run.played_unit_ms * wav.rate / 1000.0;
  const EdgeErrors errors = edge_errors(intervals, runs, samples_per_unit);
  const double span = (runs.back().end - runs.front().first) * samples_per_unit;
  const auto percent = [&run](double ns) { return 100 * ns * 1e-9 / run.run.seconds; };
  std::printf("%9.3f %9s %7.3f %7zu/%-5zu %10.3f %+9.1f %5d %8.1f\n", percent(run.run.process_ns),
              run.run.sound ? (std::to_string(percent(run.run.sound->ns)).substr(0, 5)).c_str() : "-",
              percent(run.run.card_ns),
              intervals.size(), runs.size(), errors.largest, span > 0 ? errors.last / span * 1e6 : 0.0,
              counts.underruns, counts.lowest_margin_ms);
}

// The sound thread against a thread that only wakes, on the same machine at
// the same moment: what a wake costs here, and what the sound's work adds
// to it. The sound wakes less often where the program runs ahead, so the
// two are compared a wake each.
void print_against_floor(const std::vector<Case>& cases) {
  for (const Case& datplay : cases) {
    if (!datplay.run.sound || !datplay.run.played) continue;
    const ThreadShare& sound = *datplay.run.sound;
    const ThreadShare& floor = datplay.run.floor;
    const double seconds = datplay.run.seconds;
    const auto per_wake_us = [](const ThreadShare& share) { return share.runs > 0 ? share.ns / share.runs / 1000 : 0; };
    std::printf("  %-8s sound thread %.3f %% in %.1f wakes/s (%.0f us each), floor %.3f %% in %.1f wakes/s (%.0f us"
                " each): sound/floor a wake %.2f\n",
                (std::to_string(std::lround(datplay.unit_ms)) + " ms").c_str(), 100 * sound.ns * 1e-9 / seconds,
                sound.runs / seconds, per_wake_us(sound), 100 * floor.ns * 1e-9 / seconds, floor.runs / seconds,
                per_wake_us(floor), per_wake_us(floor) > 0 ? per_wake_us(sound) / per_wake_us(floor) : INFINITY);
  }
}

// DATPLAY's whole process against cw's at the same unit, in this run.
void print_ratios(const std::vector<Case>& cases) {
  for (const Case& datplay : cases) {
    if (std::string(datplay.player) != "datplay" || !datplay.run.played) continue;
    for (const Case& cw : cases) {
      if (std::string(cw.player) != "cw" || cw.unit_ms != datplay.unit_ms || !cw.run.played) continue;
      const double own = datplay.run.process_ns / datplay.run.seconds;
      const double other = cw.run.process_ns / cw.run.seconds;
      std::printf("  %-8s CPU datplay/cw %.2f\n", (std::to_string(std::lround(datplay.unit_ms)) + " ms").c_str(),
                  other > 0 ? own / other : INFINITY);
    }
  }
}
}  // namespace

// The text whose plane lasts at least long enough for the measurement.
std::string text_for(double unit_ms, double seconds) {
  const double word_ms = 46 * unit_ms;
  const auto words = static_cast<int>(std::ceil((seconds + 2 * settle_seconds) * 1000 / word_ms));
  std::string text;
  for (int i = 0; i < std::clamp(words, 1, 80); ++i) text += word;
  return text;
}

// The text on bank 0, bit 0, as TASTEL lays it out.
std::string image_of(const std::string& text) {
  BankAccumulator bank{};
  encode_text(text, 0, bank, false);
  const BankBytes bytes = bank_bytes(bank);
  std::string image(image_size, '\0');
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

// The units DATPLAY plays of that bank, '1' key down.
std::string played_units(const std::string& image) {
  std::array<std::uint8_t, units_per_bank> bytes{};
  std::copy_n(image.begin(), units_per_bank, bytes.begin());
  const UnitPlane plane = unit_plane(bytes, 0);
  std::string units;
  for (int unit = 0; unit < play_extent(plane).units; ++unit) units += plane[unit] ? '1' : '0';
  return units;
}

std::unique_ptr<TmuxSession> datplay_at_bit_prompt(const fs::path& dir, const std::string& image, double unit_ms,
                                                   const TmuxSession::Environment& env) {
  write_file(dir / "tastel.dat", image);
  auto datplay = std::make_unique<TmuxSession>("datplay", dir, env);
  if (!datplay->wait_for("Geschwindigkeit einstellen", 10)) return nullptr;
  // One key is taken per pass of the test signal.
  const auto presses = static_cast<std::size_t>(std::lround((datplay_start_unit_ms - unit_ms) / unit_step_ms));
  datplay->send_literal(std::string(presses, '+') + "0");
  if (!datplay->wait_for("Welche Bank", 300)) return nullptr;
  datplay->type_line("0");
  if (!datplay->wait_for("Welches Bit", 10)) return nullptr;
  return datplay;
}

bool quit_datplay(TmuxSession& datplay) {
  datplay.type_line("-1");
  datplay.type_line("-1");
  return datplay.wait_exit(10) == 0;
}

bool cw_installed() { return access("/usr/bin/cw", X_OK) == 0; }

double cw_unit_ms(double unit_ms) { return 1200.0 / std::round(1200 / unit_ms); }

// cw reads the text from a file and writes nothing.
std::vector<std::string> cw_command(const fs::path& text, double unit_ms, CwOutput output) {
  std::vector<std::string> command{"cw", "-s"};
  if (output == CwOutput::alsa_default)
    command.insert(command.end(), {"a", "-d", "default"});
  else
    command.emplace_back("p");
  command.insert(command.end(), {"-w", std::to_string(std::lround(1200 / unit_ms)), "-t", std::to_string(keying_hz),
                                 "-e", "-m", "-f", text.string()});
  return command;
}

namespace {
// One pass: every player at once, with the floor beside them.
void play_side_by_side(const std::vector<double>& unit_lengths, double seconds, const fs::path& dir,
                       const std::string& load_name) {
  std::vector<Case> cases;
  std::vector<std::string> texts;
  for (double unit_ms : unit_lengths) {
    const fs::path base = dir / ("real" + std::to_string(std::lround(unit_ms)));
    cases.push_back({"datplay", unit_ms, unit_ms, 48000, base / "datplay", {}});
    // cw keys from 4 to 60 words per minute.
    if (cw_installed() && unit_ms >= 20 && unit_ms <= 300)
      cases.push_back({"cw", unit_ms, cw_unit_ms(unit_ms), cw_rate, base / "cw", {}});
  }
  for (Case& run : cases) {
    fs::create_directories(run.dir);
    texts.push_back(text_for(run.played_unit_ms, seconds));
  }
  {
    const BareWakes floor;
    std::vector<std::thread> players;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      players.emplace_back([&run = cases[i], &text = texts[i], seconds, &floor] {
        const std::string image = image_of(text);
        if (std::string(run.player) == "cw") {
          run_cw(run, text, seconds, floor);
        } else {
          const double play_seconds = static_cast<double>(played_units(image).size()) * run.unit_ms / 1000;
          run_datplay(run, image, play_seconds, seconds, floor);
        }
      });
    }
    for (std::thread& player : players) player.join();
  }
  std::printf("  %s:\n", load_name.c_str());
  for (std::size_t i = 0; i < cases.size(); ++i) print_case(cases[i], played_units(image_of(texts[i])));
  print_ratios(cases);
  print_against_floor(cases);
  std::fflush(stdout);
}
}  // namespace

void compare_real_players(const std::vector<double>& unit_lengths, double seconds, int load_per_core,
                          const fs::path& dir) {
  std::printf("\nthe real datplay on a pseudo-terminal beside cw %s, the text \"%s\" repeated, each into a stand-in\n"
              "card at its own rate (48000 / %d Hz), CPU over %g s of the play, all at once; process%% leaves out the\n"
              "card's recorder (card%%), which stands for a card's DMA; the floor is a thread that only sleeps and\n"
              "wakes every %g ms at the sound thread's priority, measured over the same stretch\n",
              cw_installed() ? "(Debian's)" : "(not installed: scripts/setup bench)", word, cw_rate, seconds,
              sound_wake_interval_ms);
  std::printf("  %-8s %-8s %9s %9s %7s %13s %10s %9s %5s %8s\n", "unit", "player", "process%", "sound%", "card%",
              "runs heard", "edge smp", "drift ppm", "xruns", "margin");
  std::fflush(stdout);
  play_side_by_side(unit_lengths, seconds, dir / "quiet", "no load");
  if (load_per_core == 0) return;
  const BusyLoops load(load_per_core);
  play_side_by_side(unit_lengths, seconds, dir / "loaded", std::to_string(load_per_core) + " busy loops per core");
}
