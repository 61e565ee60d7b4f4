/*
 * Runs a private PulseAudio or PipeWire out of one folder. The constructor writes the
 * configuration, start() spawns the server and runs a client tool again and again until it
 * succeeds, and kill() ends the processes so that start() can follow again. Server, players and
 * recorder find each other only by names, the sockets under run/ and the sink called bench, which
 * appear both in the configurations and in the functions that serve clients, so a change to one
 * must reach the others.
 */
#include "sound_servers.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
// Where scripts/setup bench puts PipeWire's plugin when its package cannot
// be installed beside pulseaudio.
const fs::path own_plugin_dir = "/usr/local/lib/keyer-bench/alsa-lib";
// Bounds the probing in start(), not its whole run: the deadline is looked at between probes, and
// one begun just before it may take its own 2 s more.
constexpr double ready_seconds = 5;

// Looks one level below /usr/lib, as in /usr/lib/x86_64-linux-gnu/alsa-lib, and takes a copy found
// there before the benchmark's own. With the error code, a /usr/lib that cannot be opened gives an
// empty loop instead of an exception.
std::optional<fs::path> plugin_file(const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib", error)) {
    const fs::path candidate = entry.path() / "alsa-lib" / name;
    if (fs::exists(candidate)) return candidate;
  }
  if (fs::exists(own_plugin_dir / name)) return own_plugin_dir / name;
  return std::nullopt;
}

std::string plugin_library(AlsaPlugin plugin) {
  return plugin == AlsaPlugin::pulse ? "libasound_module_pcm_pulse.so" : "libasound_module_pcm_pipewire.so";
}

// Looks in three fixed folders, not in PATH, which SpawnedProcess searches later: a program
// installed elsewhere counts as absent.
bool on_path(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(dir) / program)) return true;
  return false;
}

// Runs a client tool to its end, within a time limit; whether it succeeded.
bool succeeds(const std::vector<std::string>& argv, const std::vector<std::string>& settings, const fs::path& log) {
  SpawnedProcess tool(argv, settings, log);
  return tool.wait(2);
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Gives up after 50 pauses of 20 ms, about 1 s, without telling the caller, who goes on either
// way.
void wait_for_file(const fs::path& file) {
  for (int tries = 0; tries < 50 && !fs::exists(file); ++tries) pause_ms(20);
}

// Of the modules a desktop's configuration loads, only the suspending of
// an idle sink (after 5 s): no cards, no bus.
void write_pulseaudio_script(const fs::path& dir) {
  // The temporary stream closes at the end of the statement, so the script is complete before
  // start() hands it to the server.
  std::ofstream(dir / "server.pa") << "load-module module-null-sink sink_name=bench rate=" << sink_rate
                                   << " channels=1\n"
                                   << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                   << (dir / "run" / "native").string() << "\n"
                                   << "set-default-sink bench\n"
                                   << "load-module module-suspend-on-idle\n";
}

// The daemon's usual modules, a timer to drive the graph, the null sink,
// and the PulseAudio protocol for clients that speak that.
void write_pipewire_config(const fs::path& dir) {
  std::ofstream(dir / "pipewire.conf")
      << "context.properties = { core.daemon = true core.name = pipewire-0 default.clock.rate = " << sink_rate
      << " link.max-buffers = 16 }\n"
         "context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = "
         "support/libspa-support }\n"
         "context.modules = [\n"
         "  { name = libpipewire-module-protocol-native }\n"
         "  { name = libpipewire-module-metadata }\n"
         "  { name = libpipewire-module-spa-node-factory }\n"
         "  { name = libpipewire-module-client-node }\n"
         "  { name = libpipewire-module-access }\n"
         "  { name = libpipewire-module-adapter }\n"
         "  { name = libpipewire-module-link-factory }\n"
         "  { name = libpipewire-module-session-manager }\n"
         "  { name = libpipewire-module-protocol-pulse args = { server.address = [ \"unix:"
      << (dir / "run" / "pulse-native").string()
      << "\" ] } }\n"
         "]\n"
         "context.objects = [\n"
         "  { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Dummy-Driver "
         "node.group = pipewire.dummy priority.driver = 20000 } }\n"
         "  { factory = spa-node-factory args = { factory.name = support.node.driver node.name = "
         "Freewheel-Driver priority.driver = 19000 node.group = pipewire.freewheel node.freewheel = true } }\n"
         "  { factory = adapter args = { factory.name = support.null-audio-sink node.name = bench media.class = "
         "Audio/Sink audio.position = [ MONO ] audio.rate = "
      << sink_rate << " object.linger = true monitor.channel-volumes = true } }\n"
      << "]\n";
}

std::string pulse_address_of(ServerKind kind, const fs::path& dir) {
  return "unix:" + (dir / "run" / (kind == ServerKind::pulseaudio ? "native" : "pulse-native")).string();
}
}  // namespace

bool installed(ServerKind kind) {
  // The tools count as much as the server: start() probes with pactl, and record() runs parec.
  if (kind == ServerKind::pulseaudio) return on_path("pulseaudio") && on_path("parec") && on_path("pactl");
  return on_path("pipewire") && on_path("wireplumber") && on_path("pw-record") && on_path("wpctl") &&
         on_path("dbus-daemon");
}

bool installed(AlsaPlugin plugin) { return plugin_file(plugin_library(plugin)).has_value(); }

SoundServer::SoundServer(ServerKind kind, const fs::path& dir) : kind_(kind), dir_(dir) {
  fs::create_directories(dir / "run");
  fs::create_directories(dir / "home");
  // A client that finds no server must not start one of the system's.
  std::ofstream(dir / "client.conf") << "autospawn = no\n";
  if (kind == ServerKind::pulseaudio)
    write_pulseaudio_script(dir);
  else
    write_pipewire_config(dir);
}

SoundServer::~SoundServer() { kill(); }

std::vector<std::string> SoundServer::client_settings() const {
  const std::string run = (dir_ / "run").string();
  const std::string home = (dir_ / "home").string();
  return {"HOME=" + home,
          "XDG_CONFIG_HOME=" + home + "/config",
          "XDG_STATE_HOME=" + home + "/state",
          "XDG_RUNTIME_DIR=" + run,
          "PULSE_RUNTIME_PATH=" + run,
          "PULSE_CLIENTCONFIG=" + (dir_ / "client.conf").string(),
          "PULSE_SERVER=" + pulse_address(),
          "PIPEWIRE_RUNTIME_DIR=" + run};
}

std::string SoundServer::pulse_address() const { return pulse_address_of(kind_, dir_); }

std::vector<std::string> SoundServer::player_settings() const {
  return {"PULSE_CLIENTCONFIG=" + (dir_ / "client.conf").string()};
}

// Serves for a restart too, since whatever still runs is killed first. False means that the server
// ended or the probe did not succeed in time; what was spawned then stays until kill() or the
// destructor.
bool SoundServer::start() {
  kill();
  const std::vector<std::string> settings = client_settings();
  if (kind_ == ServerKind::pulseaudio) {
    // -n keeps the default script out, so only server.pa is loaded. Without daemonizing, the child
    // itself stays the server, which pid() and kill() rely on, and an idle time of -1 keeps it
    // from exiting while no client is connected.
    server_.emplace(std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                             "--use-pid-file=no", "--log-target=stderr", "-F",
                                             (dir_ / "server.pa").string()},
                    settings, dir_ / "server.log");
  } else {
    server_.emplace(std::vector<std::string>{"pipewire", "-c", (dir_ / "pipewire.conf").string()}, settings,
                    dir_ / "server.log");
    // WirePlumber links the streams to the sink; it insists on a session
    // bus, so it gets a private one.
    const std::string bus = "unix:path=" + (dir_ / "run" / "bus").string();
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
                 settings, dir_ / "bus.log");
    std::vector<std::string> with_bus = settings;
    with_bus.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    // The bus creates its socket some time after it is spawned; WirePlumber started before that
    // would find no bus.
    wait_for_file(dir_ / "run" / "bus");
    session_manager_.emplace(std::vector<std::string>{"wireplumber"}, with_bus, dir_ / "session-manager.log");
  }
  // For PulseAudio an answer from the server is enough. For PipeWire the probe asks for the
  // default sink, since a server that answers may not have its session manager ready yet.
  const std::vector<std::string> probe =
      kind_ == ServerKind::pulseaudio ? std::vector<std::string>{"pactl", "info"}
                                      : std::vector<std::string>{"wpctl", "inspect", "@DEFAULT_AUDIO_SINK@"};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ready_seconds);
  while (std::chrono::steady_clock::now() < end) {
    // A server that has ended will not come back, so the rest of the time is not waited out.
    if (!server_->running()) return false;
    if (succeeds(probe, settings, dir_ / "probe.log")) return true;
    pause_ms(100);
  }
  return false;
}

// The server goes first and by SIGKILL, so it cannot say goodbye to its clients. The bus goes last
// because the session manager uses it. Each optional is tested, so a call before start() or a
// second call does nothing.
void SoundServer::kill() {
  if (server_) server_->stop(SIGKILL, 2);
  // WirePlumber ends when its server goes.
  if (session_manager_) session_manager_->stop(SIGTERM, 2);
  if (bus_) bus_->stop(SIGTERM, 2);
  server_.reset();
  session_manager_.reset();
  bus_.reset();
}

bool SoundServer::running() { return server_ && server_->running(); }

// Asks running() first, so a server that has ended gives -1 and not a process number that may
// since belong to another program.
pid_t SoundServer::pid() { return running() ? server_->pid() : -1; }

// Each plugin has a file of its own, so asking for one leaves the other's as it was. The stream
// closes on return, so the caller gets a finished file.
fs::path SoundServer::alsa_config(AlsaPlugin plugin) const {
  const fs::path config = dir_ / (plugin == AlsaPlugin::pulse ? "alsa-pulse.conf" : "alsa-pipewire.conf");
  std::ofstream out(config);
  out << "</usr/share/alsa/alsa.conf>\n";
  if (plugin == AlsaPlugin::pulse) {
    // The ! replaces the default device that the included alsa.conf defines, where ALSA would
    // otherwise merge the two definitions.
    out << "pcm.!default { type pulse server \"" << pulse_address() << "\" }\n";
  } else {
    // The library is named by its full path because it may lie in own_plugin_dir, outside ALSA's
    // own plugin folder.
    out << "pcm_type.pipewire { lib \"" << plugin_file(plugin_library(plugin)).value_or("").string() << "\" }\n"
        << "pcm.!default { type pipewire server \"" << (dir_ / "run" / "pipewire-0").string() << "\" }\n";
  }
  return config;
}

// The caller owns the recorder. Destroying it sends SIGKILL, which leaves the tool no chance to
// finish the file, so stop it with a milder signal first.
std::unique_ptr<SpawnedProcess> SoundServer::record(const fs::path& wav) const {
  const std::string rate = std::to_string(sink_rate);
  if (kind_ == ServerKind::pulseaudio)
    return std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"parec", "-d", "bench.monitor", "--rate=" + rate, "--channels=1", "--format=s16le",
                                 "--latency-msec=20", "--file-format=wav", wav.string()},
        client_settings(), dir_ / "recorder.log");
  // The target here is the sink itself, not a monitor source as above; stream.capture.sink makes
  // the capture take what is played into it.
  return std::make_unique<SpawnedProcess>(
      std::vector<std::string>{"pw-record", "--target", "bench", "-P", "stream.capture.sink=true", "--rate", rate,
                               "--channels", "1", "--format", "s16", wav.string()},
      client_settings(), dir_ / "recorder.log");
}
