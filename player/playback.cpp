#include "playback.h"

#include <array>
#include <string>

#include "console.h"
#include "data_file_name.h"
#include "plain_file_reader.h"
#include "speed_setting.h"

namespace {
constexpr int bank_size = 4096;
constexpr int tone_hz = 2200;
// A run of this many silent units after one another ends a play.
constexpr int longest_pause_units = 30;

PlainFileReader image_file(check_stop_request);
// Indexed by time unit (0..4095): the bank's bytes and one bit of each.
std::array<std::uint8_t, bank_size> bank_bytes;
std::array<std::uint8_t, bank_size> unit_plane;
std::int16_t silent_run = 0;

// The shift is the lowest five bits of the bit number's two's complement, so
// 32 plays like 0 and -2 shifts by 30.
int plane_shift(std::int16_t bit) { return static_cast<std::uint16_t>(bit) & 31; }

void build_unit_plane(std::int16_t bit) {
  const int shift = plane_shift(bit);
  for (int unit = 0; unit < bank_size; ++unit) {
    const std::uint32_t byte = bank_bytes[unit];
    unit_plane[unit] = static_cast<std::uint8_t>((byte >> shift) & 1u);
  }
}

void play_unit_plane() {
  tone_off();
  silent_run = 0;
  for (int unit = 0; unit < bank_size; ++unit) {
    if (unit_plane[unit] == 1) {
      tone_on(tone_hz);
      wait_ms(unit_delay_ms);
      silent_run = 0;
    } else {
      tone_off();
      wait_ms(unit_delay_ms);
      ++silent_run;
    }
    if (silent_run > longest_pause_units) return;
  }
  tone_off();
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

// The offset is an unsigned 16-bit value, so banks 8..15 (32768 and above)
// are reached like the others. The whole bank is read before anything plays.
void load_bank(std::int16_t bank) {
  if (!image_file.is_open()) raise_runtime_error(error_code::file_not_open, "load_bank");
  const auto bank_offset = static_cast<std::uint16_t>(bank * bank_size);
  image_file.seek(static_cast<std::uint32_t>(bank_offset));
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
  build_unit_plane(bit);
  play_unit_plane();
}
