// The real DATPLAY as most desktops play it: ALSA's default device is a
// sound server's plugin. Through private PulseAudio and PipeWire instances
// with a recorded null sink, where installed: the edges against the sink's
// own clock, what was lost or added, the CPU of DATPLAY and of the server
// while playing and at a prompt, cw through the same server beside it, and
// what DATPLAY does when the server is missing at its start or is killed
// during a play and started again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The paths' names: pulseaudio, pipewire, pipewire-pulse.
std::vector<std::string> desktop_path_keys();

struct DesktopRun {
  double unit_ms = 20;
  double play_seconds = 10;  // of the measured play, after it settled
  double idle_seconds = 5;   // at the prompt
  int load_per_core = 3;     // busy loops for the plays under load, 0 for none
  std::vector<std::string> paths = desktop_path_keys();
};

void compare_on_desktop_servers(const DesktopRun& run, const std::filesystem::path& dir);
