// ALSA configurations for runs without a sound card. Either one replaces the
// global configuration when named by ALSA_CONFIG_PATH, so each defines all
// it uses.
#pragma once

#include <filesystem>

// The default device writes what it is given into wav, over a null sink
// that never blocks. Returns the configuration file's path.
std::filesystem::path write_capture_config(const std::filesystem::path& dir, const std::filesystem::path& wav);

// No default device at all.
std::filesystem::path write_deviceless_config(const std::filesystem::path& dir);
