#include "playback.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "bit_plane.h"
#include "console.h"
#include "speed_setting.h"

namespace {
constexpr int bank_size = 4096;
constexpr int tone_hz = 2200;

std::ifstream image_file;
// Indexed by time unit (0..4095): the bank's bytes and one bit of each.
std::array<std::uint8_t, bank_size> bank_bytes;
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
// counts as one that cannot be opened.
bool open_image() {
  // A fresh stream for every run, also when a run before ended without closing.
  image_file = std::ifstream();
  std::error_code error;
  if (!std::filesystem::is_regular_file(image_file_name, error)) return false;
  image_file.open(image_file_name, std::ios::in | std::ios::binary);
  return image_file.is_open();
}

void close_image() {
  if (!image_file.is_open()) raise_runtime_error(error_code::file_not_open, "close_image");
  image_file.close();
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
  image_file.clear();
  image_file.seekg(static_cast<std::streamoff>(static_cast<std::uint32_t>(bank_offset)));
  image_file.read(reinterpret_cast<char*>(bank_bytes.data()), bank_size);
  if (image_file.gcount() != bank_size) raise_runtime_error(error_code::read_past_end, "load_bank");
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
