// Private instances of a desktop's sound servers, PulseAudio and PipeWire,
// each with one null sink whose monitor can be recorded, in a folder of
// their own: no session's server, bus or ALSA default is touched. A server
// can be killed, as a crash does, and started again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spawned_process.h"

enum class ServerKind { pulseaudio, pipewire };
// How ALSA reaches the server: PulseAudio's protocol (both servers speak
// it) or PipeWire's own.
enum class AlsaPlugin { pulse, pipewire };

// The null sink's rate, which is DATPLAY's too.
constexpr int sink_rate = 48000;

class SoundServer {
 public:
  SoundServer(ServerKind kind, const std::filesystem::path& dir);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the server and waits, at most a few seconds, until its sink
  // takes streams.
  bool start();
  // Ends it at once, without a word to its clients.
  void kill();
  bool running();
  // The process that renders the sink.
  pid_t pid();

  // An ALSA configuration whose default device is this server through
  // plugin, the system's own configuration kept for the rest.
  std::filesystem::path alsa_config(AlsaPlugin plugin) const;
  // Settings ("NAME=value") that keep the server's own tools to this
  // instance alone.
  std::vector<std::string> client_settings() const;
  // What a player needs beside the ALSA configuration: that it cannot
  // start a server of the system's when it finds none.
  std::vector<std::string> player_settings() const;
  // The server's PulseAudio protocol, which cw uses on a desktop.
  std::string pulse_address() const;

  // How many streams play into the sink now (both servers tell by their
  // PulseAudio protocol); -1 when it does not answer.
  int playing_streams() const;

  // Starts recording the sink's monitor into wav (16 bits, mono).
  std::unique_ptr<SpawnedProcess> record(const std::filesystem::path& wav) const;

 private:
  ServerKind kind_;
  std::filesystem::path dir_;
  std::optional<SpawnedProcess> server_;
  std::optional<SpawnedProcess> bus_;
  std::optional<SpawnedProcess> session_manager_;
};

// Whether the server and the plugin are installed (scripts/setup bench).
bool installed(ServerKind kind);
bool installed(AlsaPlugin plugin);
