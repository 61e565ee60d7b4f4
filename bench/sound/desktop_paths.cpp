/*
 * Plays text with datplay and cw through private sound servers, records each server's sink, and
 * prints CPU shares, edge errors, clicks and lag. For each chosen path, one server is started and
 * measured alone, then the plays run without and with load, and last come the two failure cases,
 * which kill and restart that same server. Plays are kept with their recordings until the CPU rows
 * are out, then judged together. Moments are taken from the steady clock and turned into seconds
 * from a recording's first sample, so that they can be set against the positions of its tones.
 */
#include "desktop_paths.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "busy_loops.h"
#include "edge_matching.h"
#include "keying.h"
#include "process_cpu.h"
#include "real_players.h"
#include "sound.h"
#include "sound_servers.h"
#include "wav_analysis.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {
struct DesktopPath {
  const char* key;  // as --desktop-paths names it
  const char* name;
  ServerKind server;
  AlsaPlugin plugin;
};
const DesktopPath desktop_paths[] = {
    {"pulseaudio", "PulseAudio through ALSA's pulse plugin", ServerKind::pulseaudio, AlsaPlugin::pulse},
    {"pipewire", "PipeWire through its own ALSA plugin", ServerKind::pipewire, AlsaPlugin::pipewire},
    {"pipewire-pulse", "PipeWire through ALSA's pulse plugin (its PulseAudio protocol)", ServerKind::pipewire, AlsaPlugin::pulse},
};

// The failure runs play at DATPLAY's first speed, which needs no setting.
constexpr double failure_unit_ms = datplay_start_unit_ms;
// Before the plane, the recording has this long to settle.
constexpr double lead_in_seconds = 0.5;
// DATPLAY looks for a lost device every 2 s; this leaves it two chances.
constexpr double comeback_seconds = 7;
// Long enough for DATPLAY to let its device rest and for the server to
// suspend its idle sink, after 5 s as on a desktop.
constexpr double resting_seconds = 7;
// Anything the recorder or a player does not finish within this is killed.
constexpr double child_seconds = 10;

void sleep_seconds(double seconds) { sleep_until_ms(steady_ms() + seconds * 1000); }

// 5000000 ns over 1 s give 0.5; a span of 0 gives 0 instead of a division by zero.
double percent(double ns, double seconds) { return seconds > 0 ? 100 * ns * 1e-9 / seconds : 0; }

// The CPU a player (and its sound thread) and the server used since the
// watch began, in % of a core.
struct CpuShares {
  double process = 0;
  // Empty where there is no sound thread to measure, which print_cpu shows as "-".
  std::optional<double> sound;
  double server = 0;
};

// Reads the counters when it is built, and shares() returns what has been added since, so where
// the watch is built decides which stretch is measured. A player of -1 means there is none: its
// share stays 0, and has_sound_thread must then be false, because that branch does not look at
// player_ first.
class CpuWatch {
 public:
  CpuWatch(pid_t player, pid_t server)
      : player_(player),
        server_(server),
        player_ns_(player > 0 ? process_cpu_ns(player) : 0),
        sound_ns_(player > 0 ? thread_cpu_ns(player, "keyer-sound") : 0),
        server_ns_(process_cpu_ns(server)) {}
  CpuShares shares(bool has_sound_thread) const {
    const double seconds = (steady_ms() - start_ms_) / 1000;
    CpuShares shares;
    if (player_ > 0) shares.process = percent(process_cpu_ns(player_) - player_ns_, seconds);
    if (has_sound_thread) shares.sound = percent(thread_cpu_ns(player_, "keyer-sound") - sound_ns_, seconds);
    shares.server = percent(process_cpu_ns(server_) - server_ns_, seconds);
    return shares;
  }

 private:
  pid_t player_;
  pid_t server_;
  // Members are initialised in the order they are declared, so the span starts just before the
  // counters are read.
  double start_ms_ = steady_ms();
  double player_ns_;
  double sound_ns_;
  double server_ns_;
};

void print_cpu(const std::string& what, const CpuShares& shares, bool has_player) {
  // The text is cut, not rounded: 0.523678 shows as 0.523 and 12.345678 as 12.34.
  std::printf("  %-58s %9s %13s %8.3f\n", what.c_str(), has_player ? std::to_string(shares.process).substr(0, 5).c_str() : "-",
              shares.sound ? std::to_string(*shares.sound).substr(0, 5).c_str() : "-", shares.server);
}

// Clicks: steps between samples that no sine at the tone's level makes,
// those closer than a millisecond counted once.
int clicks_in(const std::vector<std::int16_t>& samples, int rate) {
  const int limit = smooth_step_limit(samples, rate, keying_hz);
  int clicks = 0;
  std::size_t last = 0;
  for (std::size_t n = 1; n < samples.size(); ++n) {
    if (std::abs(samples[n] - samples[n - 1]) <= limit) continue;
    // The test for 0 lets a step within the first millisecond count, as last starts at 0 without a
    // click there.
    if (clicks == 0 || n - last > static_cast<std::size_t>(rate / 1000)) ++clicks;
    // Moves on for uncounted steps too, so a burst is one click however long it lasts. At a rate
    // of 48000, steps at samples 100, 140 and 180 count once, though the outer two are 80 apart.
    last = n;
  }
  return clicks;
}

struct Recording {
  Wav wav;
  std::vector<Interval> intervals;
};

// A recorder killed with its server leaves a file that may be cut short.
Recording read_recording(const fs::path& wav_path) {
  Recording recording;
  try {
    recording.wav = read_wav(wav_path);
  } catch (const std::exception&) {
    // Leaves the intervals empty, which print_play reports as nothing heard.
    return recording;
  }
  recording.intervals = tone_intervals(recording.wav.samples, recording.wav.rate, keying_hz);
  return recording;
}

// What a player played: its units, and when it was asked to play them, in
// seconds from the recorder's start.
struct Play {
  const char* player;
  double unit_ms;
  std::string units;
  double asked_s;
  Recording recording;
  // compare_on() overwrites this for the plays made under load.
  std::string load = "none";
};

void print_play_heading() {
  std::printf("  %-8s %7s %-24s %13s %7s %5s %4s %6s %10s %9s %8s %6s\n", "player", "unit", "load", "runs heard",
              "missing", "extra", "gaps", "clicks", "edge smp", "drift ppm", "lag ms", "before");
}

void print_play(const Play& play) {
  std::printf("  %-8s %4.0f ms %-24s ", play.player, play.unit_ms, play.load.c_str());
  // A copy, because the left-over tones are erased from it while the play itself stays const.
  std::vector<Interval> intervals = play.recording.intervals;
  const int rate = play.recording.wav.rate;
  // Tones that ended before the play was asked for are the speed setting's.
  const auto before = std::find_if(intervals.begin(), intervals.end(),
                                   [&](const Interval& tone) { return tone.end > (play.asked_s - 0.2) * rate; });
  // The limit lies 0.2 s before the request: asked at 0.6 s with a rate of 48000, tones that end
  // by sample 19200 are counted here, shown in the last column and dropped.
  const auto left_over = static_cast<int>(before - intervals.begin());
  intervals.erase(intervals.begin(), before);
  const std::vector<UnitRun> runs = key_down_runs(play.units);
  if (intervals.empty() || runs.empty()) {
    std::printf("nothing heard\n");
    return;
  }
  const double samples_per_unit = play.unit_ms * rate / 1000;
  const EdgeErrors errors = edge_errors(intervals, runs, samples_per_unit);
  const RunMatch match = match_runs(intervals, runs, samples_per_unit);
  // From the first key-down to the end of the last, in samples. The last edge's error is divided
  // by it to give the drift: 4.8 samples over 480000 are 10 ppm.
  const double span = (runs.back().end - runs.front().first) * samples_per_unit;
  // Silent units ahead of the first key-down are not lag. A first tone at 1.0 s, asked for at 0.6
  // s, with two leading units of 50 ms, gives 400 - 100 = 300 ms.
  const double lag_ms = (intervals.front().start / rate - play.asked_s) * 1000 - runs.front().first * play.unit_ms;
  // Clicks are counted over the whole recording, left-over tones included, unlike the other
  // figures in this row.
  std::printf("%7zu/%-5zu %7d %5d %4d %6d %10.3f %+9.1f %8.0f %6d\n", intervals.size(), runs.size(), match.missing,
              match.extra, gaps_inside_tones(intervals, runs, samples_per_unit),
              clicks_in(play.recording.wav.samples, rate), errors.largest, span > 0 ? errors.last / span * 1e6 : 0.0,
              lag_ms, left_over);
}

TmuxSession::Environment datplay_environment(const SoundServer& server, AlsaPlugin plugin) {
  TmuxSession::Environment environment{{"ALSA_CONFIG_PATH", server.alsa_config(plugin).string()}};
  for (const std::string& setting : server.player_settings()) {
    // Splits at the first equals sign, so a value may hold further ones.
    const auto equals = setting.find('=');
    environment.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
  }
  return environment;
}

double seconds_since(double ms) { return (steady_ms() - ms) / 1000; }

// The steady time of a recording's first sample: a recorder takes a while
// to connect, then writes what it gets every few milliseconds, so once the
// file holds a little, that much lies behind now. The header is taken as
// the usual 44 bytes.
double recording_began_ms(const fs::path& wav) {
  // Two bytes for each sample of a single channel.
  constexpr double bytes_per_second = 2.0 * sink_rate;
  const double end = steady_ms() + child_seconds * 1000;
  std::error_code error;
  while (steady_ms() < end) {
    const auto size = fs::file_size(wav, error);
    const double held = static_cast<double>(size) - 44;
    // Waits for more than 0.2 s of sound. At a rate of 48000, a file of 24044 bytes holds 24000 of
    // samples, or 0.25 s, so the recording began 250 ms ago. While the file does not exist,
    // file_size returns a huge number, hence the look at error first.
    if (!error && held > bytes_per_second / 5) return steady_ms() - held / bytes_per_second * 1000;
    sleep_until_ms(steady_ms() + 5);
  }
  // After child_seconds without enough data, now is taken as the start, and the lag is reckoned
  // from that.
  return steady_ms();
}

// DATPLAY plays a plane while its CPU is measured, then sits at the prompt.
std::optional<Play> datplay_plays(AlsaPlugin plugin, SoundServer& server, const DesktopRun& run,
                                  const fs::path& dir, const std::string& load) {
  const std::string image = image_of(text_for(run.unit_ms, run.play_seconds));
  // The 0 and the empty recording are placeholders, filled in once the play is asked for and the
  // recorder has stopped.
  Play play{"datplay", run.unit_ms, played_units(image), 0, {}};
  const std::unique_ptr<TmuxSession> datplay =
      datplay_at_bit_prompt(dir, image, run.unit_ms, datplay_environment(server, plugin));
  if (!datplay) {
    std::printf("  datplay did not reach the bit prompt\n");
    return std::nullopt;
  }
  const pid_t pid = datplay->program_pid();
  const std::unique_ptr<SpawnedProcess> recorder = server.record(dir / "datplay.wav");
  const double recorder_started = recording_began_ms(dir / "datplay.wav");
  sleep_seconds(lead_in_seconds);
  // Taken before the key is typed, so the lag includes the time tmux needs to deliver it.
  play.asked_s = seconds_since(recorder_started);
  datplay->type_line("0");
  const double asked = steady_ms();
  // Keeps the start of the play out of the CPU figure.
  sleep_seconds(1);
  const CpuWatch playing(pid, server.pid());
  sleep_seconds(run.play_seconds);
  print_cpu("datplay playing" + load, playing.shares(true), true);
  // Waits out the rest of the plane and a second more: 400 units of 50 ms end the wait 21 s after
  // the request.
  sleep_until_ms(asked + static_cast<double>(play.units.size()) * run.unit_ms + 1000);
  // A recorder would keep the sink awake.
  recorder->stop(SIGINT, child_seconds);
  sleep_seconds(resting_seconds);
  const CpuWatch idle(pid, server.pid());
  sleep_seconds(run.idle_seconds);
  print_cpu("datplay at the prompt after it" + load, idle.shares(true), true);
  const double quit_ms = steady_ms();
  const bool ended = quit_datplay(*datplay);
  // Typing the two answers takes tmux a few milliseconds.
  const double ending_ms = steady_ms() - quit_ms;
  if (ended)
    std::printf("  datplay ended %.0f ms after it was told to%s\n", ending_ms, load.c_str());
  else
    std::printf("  datplay did not end with 0\n");
  // Read only now, when the recorder has been told to stop and no longer adds to the file.
  play.recording = read_recording(dir / "datplay.wav");
  return play;
}

std::optional<Play> cw_plays(SoundServer& server, const DesktopRun& run, const fs::path& dir,
                             const std::string& load) {
  // The text, the expected edges and the waiting time all go by this length, while the command
  // below is given the requested one.
  const double unit_ms = cw_unit_ms(run.unit_ms);
  const std::string text = text_for(unit_ms, run.play_seconds);
  write_file(dir / "text.txt", text + "\n");
  Play play{"cw", unit_ms, played_units(image_of(text)), 0, {}};
  const std::unique_ptr<SpawnedProcess> recorder = server.record(dir / "cw.wav");
  const double recorder_started = recording_began_ms(dir / "cw.wav");
  sleep_seconds(lead_in_seconds);
  std::vector<std::string> settings = server.player_settings();
  // The PulseAudio client library reads this variable, so cw plays to the private server and not
  // to the desktop's.
  settings.push_back("PULSE_SERVER=" + server.pulse_address());
  play.asked_s = seconds_since(recorder_started);
  SpawnedProcess cw(cw_command(dir / "text.txt", run.unit_ms, CwOutput::pulseaudio), settings, dir / "cw.log");
  sleep_seconds(1);
  const CpuWatch playing(cw.pid(), server.pid());
  sleep_seconds(run.play_seconds);
  print_cpu("cw playing" + load, playing.shares(false), true);
  // What is left of the plane after the measured stretch: 260 units of 50 ms last 13 s, so with 10
  // s measured 3 remain. The second slept before the measurement is not taken off, which only
  // lengthens the limit for wait().
  const double left = static_cast<double>(play.units.size()) * unit_ms / 1000 - run.play_seconds;
  const bool ended = cw.wait(left + child_seconds);
  // Gives the last tones time to reach the sink before the recorder stops.
  sleep_seconds(0.5);
  recorder->stop(SIGINT, child_seconds);
  if (!ended) std::printf("  cw did not end with 0\n");
  play.recording = read_recording(dir / "cw.wav");
  return play;
}

// What came through in comeback_seconds after the server came up: the
// tones recorded, and when the first began.
std::string heard_after_coming_up(SoundServer& server, const fs::path& wav) {
  const double up_ms = steady_ms();
  const std::unique_ptr<SpawnedProcess> recorder = server.record(wav);
  const double recording_began = recording_began_ms(wav);
  // The window is counted from the server's start, so the time the recorder takes to connect comes
  // out of it.
  sleep_until_ms(up_ms + comeback_seconds * 1000);
  recorder->stop(SIGINT, child_seconds);
  const std::string streams = " (streams on the server then: " + std::to_string(server.playing_streams()) + ")";
  const Recording recording = read_recording(wav);
  if (recording.intervals.empty())
    return "nothing heard in the " + std::to_string(int(comeback_seconds)) + " s after" + streams;
  char text[160];
  // Adds the recorder's delay to the tone's place in the file: a recording begun 300 ms after the
  // server was up, with its first tone at sample 96000 of 48000 a second, gives 2.3 s.
  std::snprintf(text, sizeof text, "%zu tones in the %.0f s after, the first %.1f s after the server was up",
                recording.intervals.size(), comeback_seconds,
                (recording_began - up_ms) / 1000 + recording.intervals.front().start / recording.wav.rate);
  return text + streams;
}

// DATPLAY starts while there is no server; the server comes a second later.
void server_missing_at_start(AlsaPlugin plugin, SoundServer& server, const fs::path& dir) {
  // The plays before this left the server running.
  server.kill();
  write_file(dir / "tastel.dat", image_of("E"));
  TmuxSession datplay("datplay", dir, datplay_environment(server, plugin));
  const bool started = datplay.wait_for("Geschwindigkeit einstellen", 10);
  sleep_seconds(1);
  std::string heard = "the server did not start";
  if (server.start()) heard = heard_after_coming_up(server, dir / "late.wav");
  // Sent only after the listening is over, so that DATPLAY stays in its speed setting, whose test
  // signal is what can be heard, for the whole window.
  datplay.send_literal("0");
  bool ended = false;
  // Without the first screen there is no point in waiting for the bank question, and the run
  // counts as not ended.
  if (started && datplay.wait_for("Welche Bank", 30)) {
    datplay.type_line("-1");
    ended = datplay.wait_exit(10) == 0;
  }
  std::printf("  server missing at DATPLAY's start, up 1 s later: %s; %s\n", heard.c_str(),
              ended ? "datplay ended with 0" : "datplay did not end with 0");
}

// The server is killed 3 s into a play at the first speed and started again
// 2 s later.
void server_killed_during_play(AlsaPlugin plugin, SoundServer& server, const fs::path& dir) {
  // Covers the 3 s before the kill, the 2 s without a server, the listening window of 7 s and 1 s
  // to spare: 13 s in all. A shorter text could end while the recorder still listens, and its
  // silence would look like a failed comeback.
  const std::string image = image_of(text_for(failure_unit_ms, 3 + 2 + comeback_seconds + 1));
  const double play_seconds = static_cast<double>(played_units(image).size()) * failure_unit_ms / 1000;
  // The case before this may have left the server down, if its restart failed.
  if (!server.running() && !server.start()) {
    std::printf("  the server did not start again\n");
    return;
  }
  const std::unique_ptr<TmuxSession> datplay =
      datplay_at_bit_prompt(dir, image, failure_unit_ms, datplay_environment(server, plugin));
  if (!datplay) {
    std::printf("  datplay did not reach the bit prompt\n");
    return;
  }
  datplay->type_line("0");
  const double asked = steady_ms();
  sleep_seconds(3);
  server.kill();
  sleep_seconds(2);
  std::string heard = "the server did not start again";
  if (server.start()) heard = heard_after_coming_up(server, dir / "again.wav");
  // Lets the play run to its full length, reckoned from the key press, before DATPLAY is told to
  // quit.
  sleep_until_ms(asked + play_seconds * 1000 + 500);
  const bool ended = quit_datplay(*datplay);
  std::printf("  server killed 3 s into a play, up again 2 s later: %s; %s\n", heard.c_str(),
              ended ? "datplay ended with 0" : "datplay did not end with 0");
}

// DATPLAY and cw, one after the other.
std::vector<Play> plays_through(AlsaPlugin plugin, SoundServer& server, const DesktopRun& run, const fs::path& dir,
                                const std::string& load) {
  fs::create_directories(dir);
  std::vector<Play> plays;
  if (auto play = datplay_plays(plugin, server, run, dir, load)) plays.push_back(*play);
  // cw is left out below 20 ms or where it is not installed, so the result holds two plays at most
  // and may be empty.
  if (cw_installed() && run.unit_ms >= 20)
    if (auto play = cw_plays(server, run, dir, load)) plays.push_back(*play);
  return plays;
}

void compare_on(const DesktopPath& path, const DesktopRun& run, const fs::path& dir) {
  std::printf("\n%s\n", path.name);
  if (!installed(path.server) || !installed(path.plugin)) {
    std::printf("  not installed: scripts/setup bench\n");
    return;
  }
  fs::create_directories(dir);
  SoundServer server(path.server, dir / "server");
  if (!server.start()) {
    std::printf("  the server did not start: see %s\n", (dir / "server" / "server.log").c_str());
    return;
  }
  std::printf("  %-58s %9s %13s %8s\n", "CPU, % of a core", "process", "sound thread", "server");
  // Lets the new server settle into idling, so that its start is not part of the figure for the
  // server alone.
  sleep_seconds(resting_seconds);
  const CpuWatch alone(-1, server.pid());
  sleep_seconds(run.idle_seconds);
  print_cpu("the server alone", alone.shares(false), false);
  std::vector<Play> plays = plays_through(path.plugin, server, run, dir / "unloaded", "");
  if (run.load_per_core > 0) {
    // Lives to the end of this block, which keeps the load away from the failure runs below.
    const BusyLoops load(run.load_per_core);
    const std::string loops = std::to_string(run.load_per_core) + " busy loops per core";
    // A folder of its own, as both rounds use the same file names for their recordings.
    std::vector<Play> loaded = plays_through(path.plugin, server, run, dir / "loaded", ", " + loops);
    for (Play& play : loaded) play.load = loops;
    plays.insert(plays.end(), loaded.begin(), loaded.end());
  }
  // Printed only after both rounds, because each play prints CPU rows as it goes and the two
  // tables would mix.
  print_play_heading();
  for (const Play& play : plays) print_play(play);
  std::fflush(stdout);
  server_missing_at_start(path.plugin, server, dir);
  server_killed_during_play(path.plugin, server, dir);
  std::fflush(stdout);
}
}  // namespace

// main() checks --desktop-paths against these keys, so a new row in the table is accepted there
// without another change.
std::vector<std::string> desktop_path_keys() {
  std::vector<std::string> keys;
  for (const DesktopPath& path : desktop_paths) keys.emplace_back(path.key);
  return keys;
}

void compare_on_desktop_servers(const DesktopRun& run, const fs::path& dir) {
  std::printf("\nthe real datplay on a pseudo-terminal through private sound servers, each with a recorded null sink\n"
              "at %d Hz (its monitor read by the server's own recorder), cw beside it; the text \"PARIS\" repeated;\n"
              "edges against the sink's clock; lag: the first tone after the play was asked for; before: tones of\n"
              "the speed setting still heard after it\n",
              sink_rate);
  std::fflush(stdout);
  int index = 0;
  for (const DesktopPath& path : desktop_paths) {
    // Counted up for skipped paths too, so a path keeps the same folder whichever others are
    // chosen: the third is always desktop2.
    const fs::path path_dir = dir / ("desktop" + std::to_string(index++));
    if (std::find(run.paths.begin(), run.paths.end(), path.key) != run.paths.end()) compare_on(path, run, path_dir);
  }
}
