// Helpers shared by the player's tests: image fixtures and tone timelines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "headless.h"
#include "work_dir.h"

inline constexpr int bank_size = 4096;
inline constexpr int image_size = 16 * bank_size;

// An image of the given size, all zero but for the bytes set afterwards.
struct Image {
  std::string bytes;
  explicit Image(std::size_t size = image_size) : bytes(size, '\0') {}
  // Sets bit `bit` of the bank's units where `units` has a '1'.
  Image& plane(int bank, int bit, std::string_view units) {
    for (std::size_t unit = 0; unit < units.size(); ++unit)
      if (units[unit] == '1') bytes[bank * bank_size + unit] = static_cast<char>(bytes[bank * bank_size + unit] | (1 << bit));
    return *this;
  }
  void write(const std::filesystem::path& path) const { write_file(path, bytes); }
};

inline std::string repeat(char ch, int count) { return std::string(static_cast<std::size_t>(count), ch); }

// The tone log of units from `start_ms` on, one entry for each character of
// `units` ('1' tone on, '0' tone off), each `unit_ms` long.
inline std::vector<ToneLogEntry> unit_tones(std::string_view units, double start_ms, double unit_ms) {
  std::vector<ToneLogEntry> tones;
  for (std::size_t i = 0; i < units.size(); ++i)
    tones.push_back({start_ms + static_cast<double>(i) * unit_ms, units[i] == '1' ? 2200 : 0});
  return tones;
}

inline void append(std::vector<ToneLogEntry>& to, const std::vector<ToneLogEntry>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The tones logged from entry `first` on.
inline std::vector<ToneLogEntry> tones_from(const HeadlessBackend& backend, std::size_t first) {
  const auto& tones = backend.tones();
  if (first >= tones.size()) return {};
  return {tones.begin() + static_cast<std::ptrdiff_t>(first), tones.end()};
}

// The screen as last presented before a virtual time.
inline const Screen& screen_before(const HeadlessBackend& backend, double ms) {
  const Snapshot* found = &backend.snapshots().front();
  for (const Snapshot& snapshot : backend.snapshots())
    if (snapshot.at_ms < ms) found = &snapshot;
  return found->screen;
}

inline std::string padded(const std::string& text, std::size_t width = 80) {
  std::string row = text;
  std::size_t glyphs = 0;
  for (unsigned char ch : row)
    if ((ch & 0xC0) != 0x80) ++glyphs;
  if (glyphs < width) row.append(width - glyphs, ' ');
  return row;
}

inline std::string attrs(const std::vector<std::pair<std::string, int>>& runs) {
  std::string hex;
  for (const auto& [attr, count] : runs)
    for (int i = 0; i < count; ++i) hex += attr;
  return hex;
}

// A test name for a typed answer: "-" and "$" spelled out.
inline std::string answer_name(const std::string& answer) {
  std::string name;
  for (char ch : answer) {
    if (ch == '-') name += "Minus";
    else if (ch == '$') name += "Hex";
    else name += ch;
  }
  return name;
}
