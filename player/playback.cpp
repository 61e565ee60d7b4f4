#include "playback.h"

#include <array>
#include <string>

#include "bit_plane.h"
#include "console.h"
#include "data_file_name.h"
#include "plain_file_reader.h"
#include "speed_setting.h"
#include "tone.h"

namespace {
PlainFileReader image_file(check_stop_request);
// Indexed by time unit (0..4095): the bank's bytes and one bit of each.
std::array<std::uint8_t, units_per_bank> bank_bytes;
UnitPlane plane;

// The whole plane is built before the first unit sounds.
void play_unit_plane() {
  tone_off();
  const PlayExtent extent = play_extent(plane);
  for (std::size_t unit = 0; unit < static_cast<std::size_t>(extent.units); ++unit) {
    if (plane[unit] == 1) {
      tone_on(tone_hz);
    } else {
      tone_off();
    }
    wait_ms(unit_delay_ms);
  }
  if (extent.runs_to_end) tone_off();
}
}  // namespace

// Only a regular file is an image; a directory or a device of that name
// counts as one that cannot be opened. An image left open by a run before
// (one that ended without closing) is closed first.
bool open_image() { return image_file.open(find_data_file("", image_file_name)); }

void close_image() {
  if (!image_file.is_open()) raise_runtime_error(error_code::file_not_open, "close_image");
  if (const int error = image_file.close()) raise_runtime_error(error, "close_image");
}

std::int16_t ask_bank() {
  move_cursor(10, 10);
  put_text("Welche Bank soll eingelesen werden (0...15, -1 = Ende) ? -> ");
  return read_int_line();
}

// The whole bank is read before anything plays.
void load_bank(std::int16_t bank) {
  if (!image_file.is_open()) raise_runtime_error(error_code::file_not_open, "load_bank");
  image_file.seek(bank_offset(bank));
  for (std::uint8_t& byte : bank_bytes) {
    const int read = image_file.next_byte();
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

void play_bit(std::int16_t bit) {
  plane = unit_plane(bank_bytes, bit);
  play_unit_plane();
}
