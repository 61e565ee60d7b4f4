// ALSA configurations for runs without a sound card. Each one replaces the
// global configuration when named by ALSA_CONFIG_PATH, so each defines all
// it uses.
#pragma once

#include <filesystem>

// The default device writes what it is given into wav, over a null sink
// that never blocks. Returns the configuration file's path.
std::filesystem::path write_capture_config(const std::filesystem::path& dir, const std::filesystem::path& wav);

// No default device at all.
std::filesystem::path write_deviceless_config(const std::filesystem::path& dir);

// The default device is the stand-in card (standin_card.cpp): it plays at
// ppm off the steady clock, takes pull_ms at a time, records what it plays
// into wav and leaves its counts in stats. Through ALSA's plug, a player
// that insists on settings of its own gets them converted.
struct StandInCard {
  std::filesystem::path wav;
  std::filesystem::path stats;
  double ppm = 0;
  int pull_ms = 1;
  int rate = 48000;
  bool through_plug = false;
  // Its clock stands still for stall_ms from stall_at_ms after it opened.
  double stall_at_ms = 0;
  double stall_ms = 0;
  // It fails for good fail_at_ms after it opened; with fail_marker, only
  // the first one opened does.
  double fail_at_ms = 0;
  std::filesystem::path fail_marker{};
};
std::filesystem::path write_standin_config(const std::filesystem::path& dir, const StandInCard& card);
// The name of the card's recorder thread, which stands for a card's DMA in
// the process it plays for.
inline constexpr const char* standin_card_thread = "standin-card";

// What the stand-in card counted while it played.
struct CardCounts {
  int underruns = -1;
  double silent_ms = 0;         // silence played because nothing had arrived
  double rested_ms = 0;         // stopped by the player between streams
  double lowest_margin_ms = 0;  // the least it held beyond a pull
  double played_ms = 0;
};
// Throws std::runtime_error when the card left no counts.
CardCounts read_card_counts(const std::filesystem::path& stats);
