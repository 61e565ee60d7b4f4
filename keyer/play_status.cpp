#include "play_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "characters.h"

namespace {
constexpr const char* reverse_on = "\x1b[7m";
constexpr const char* reverse_off = "\x1b[27m";
constexpr const char* to_line_start_and_clear = "\r\x1b[K";

std::string seconds(int tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
  return text;
}

// A control byte is shown as \xNN, four columns; every glyph takes one.
std::size_t columns_of(std::uint8_t ch) { return ch < 0x20 || ch == 0x7F ? 4 : 1; }
}  // namespace

PlayStatus::PlayStatus(std::ostream& err, const PlayPlan& plan, double unit_ms, int width)
    : err_(err), plan_(plan), total_tenths_(static_cast<int>(std::lround(plan.extent.units * unit_ms / 100))),
      width_(width) {}

void PlayStatus::show(int unit, double elapsed_ms) {
  const std::size_t character = plan_.character_at(unit);
  const int tenths = static_cast<int>(elapsed_ms / 100);
  if (character == shown_character_ && tenths == shown_tenths_) return;
  shown_character_ = character;
  shown_tenths_ = tenths;
  err_ << to_line_start_and_clear << line(character, tenths) << std::flush;
}

void PlayStatus::clear() { err_ << to_line_start_and_clear << std::flush; }

// The text starts where the character being keyed still fits, a third of
// the room before it shown, so that what comes next can be read.
std::string PlayStatus::line(std::size_t character, int tenths) const {
  std::string line = seconds(tenths) + " / " + seconds(total_tenths_) + " s  ";
  // The last column stays free: a terminal could wrap after it.
  const std::size_t columns = width_ > 1 ? static_cast<std::size_t>(width_ - 1) : 0;
  const std::size_t room = columns > line.size() ? columns - line.size() : 0;
  const std::string& text = plan_.text;
  std::size_t first = 0;
  if (character < text.size()) {
    std::size_t before = 0;
    first = character;
    while (first > 0 && before + columns_of(static_cast<std::uint8_t>(text[first - 1])) <= room / 3)
      before += columns_of(static_cast<std::uint8_t>(text[--first]));
  }
  std::size_t used = 0;
  for (std::size_t at = first; at < text.size(); ++at) {
    const auto ch = static_cast<std::uint8_t>(text[at]);
    used += columns_of(ch);
    if (used > room) break;
    line += at == character ? reverse_on + shown_character(ch) + reverse_off : shown_character(ch);
  }
  return line;
}
