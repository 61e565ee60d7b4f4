#include "playback.h"

#include <string>

#include "bit_plane.h"
#include "data_file_name.h"
#include "tone.h"

namespace {
// The whole plane is built before the first unit sounds.
void play_unit_plane(const UnitPlane& plane, std::int32_t unit_ms) {
  tone_off();
  const PlayExtent extent = play_extent(plane);
  for (std::size_t unit = 0; unit < static_cast<std::size_t>(extent.units); ++unit) {
    if (plane[unit] == 1) {
      tone_on(tone_hz);
    } else {
      tone_off();
    }
    wait_ms(unit_ms);
  }
  if (extent.runs_to_end) tone_off();
}
}  // namespace

// Only a regular file is an image; a directory or a device of that name
// counts as one that cannot be opened.
bool open_image(Player& player) { return player.image.open(find_data_file("", image_file_name)); }

void close_image(Player& player) {
  if (!player.image.is_open()) raise_runtime_error(error_code::file_not_open, "close_image");
  if (const int error = player.image.close()) raise_runtime_error(error, "close_image");
}

std::int16_t ask_bank() {
  move_cursor(10, 10);
  put_text("Welche Bank soll eingelesen werden (0...15, -1 = Ende) ? -> ");
  return read_int_line();
}

// The whole bank is read before anything plays.
void load_bank(Player& player, std::int16_t bank) {
  if (!player.image.is_open()) raise_runtime_error(error_code::file_not_open, "load_bank");
  player.image.seek(bank_offset(bank));
  for (std::uint8_t& byte : player.bank_bytes) {
    const int read = player.image.next_byte();
    if (read < 0) raise_runtime_error(error_code::read_past_end, "load_bank");
    byte = static_cast<std::uint8_t>(read);
  }
}

std::int16_t ask_bit(std::int16_t bank) {
  move_cursor(10, 10);
  put_text("Bank #");
  put_text(std::to_string(bank));
  put_text(" Welches Bit soll ausgegeben werden (0...7,-1 = Ende) ? ");
  return read_int_line();
}

void play_bit(const Player& player, std::int16_t bit, std::int32_t unit_ms) {
  play_unit_plane(unit_plane(player.bank_bytes, bit), unit_ms);
}
