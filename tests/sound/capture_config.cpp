#include "capture_config.h"

#include <fstream>
#include <stdexcept>
#include <string>

std::filesystem::path write_capture_config(const std::filesystem::path& dir, const std::filesystem::path& wav) {
  const std::filesystem::path config = dir / "capture.conf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned. The null slave discards the sound, leaving the WAV file as the only
  // output.
  std::ofstream(config) << "pcm.!default {\n"
                           "  type file\n"
                           "  slave.pcm { type null }\n"
                           "  file \""
                        << wav.string()
                        << "\"\n"
                           "  format \"wav\"\n"
                           "}\n";
  return config;
}

std::filesystem::path write_deviceless_config(const std::filesystem::path& dir) {
  const std::filesystem::path config = dir / "nodevice.conf";
  std::ofstream(config) << "# nothing to play on\n";
  return config;
}

std::filesystem::path write_standin_config(const std::filesystem::path& dir, const StandInCard& card) {
  const std::filesystem::path config = dir / "standin.conf";
  std::ofstream(config) << "pcm_type.standin { lib \"" << STANDIN_CARD_LIBRARY << "\" }\n"
                        << (card.through_plug ? "pcm.!default { type plug slave.pcm card }\npcm.card {\n"
                                              : "pcm.!default {\n")
                        << "  type standin\n"
                        << "  file \"" << card.wav.string() << "\"\n"
                        << "  stats \"" << card.stats.string() << "\"\n"
                        << "  ppm " << std::to_string(card.ppm) << "\n"
                        << "  pull_ms " << card.pull_ms << "\n"
                        << "  rate " << card.rate << "\n"
                        << "  stall_at_ms " << std::to_string(card.stall_at_ms) << "\n"
                        << "  stall_ms " << std::to_string(card.stall_ms) << "\n"
                        << "  fail_at_ms " << std::to_string(card.fail_at_ms) << "\n"
                        << (card.fail_marker.empty() ? "" : "  fail_marker \"" + card.fail_marker.string() + "\"\n")
                        << "}\n";
  return config;
}

CardCounts read_card_counts(const std::filesystem::path& stats) {
  std::ifstream in(stats);
  if (!in) throw std::runtime_error("the stand-in card left no counts: " + stats.string());
  CardCounts counts;
  std::string name;
  double value = 0;
  // Reads pairs of name and number until the end or the first pair that doesn't parse. Unknown
  // names are skipped, and a repeated name keeps its last value.
  while (in >> name >> value) {
    if (name == "underruns") counts.underruns = static_cast<int>(value);
    if (name == "silent_ms") counts.silent_ms = value;
    if (name == "rested_ms") counts.rested_ms = value;
    if (name == "lowest_margin_ms") counts.lowest_margin_ms = value;
    if (name == "played_ms") counts.played_ms = value;
  }
  return counts;
}
