// The image the play tests sound: "KEY" in Morse on bank 2, bit 3, with a
// pause of 30 units inside that the play goes on through; every other bit
// of banks 0..3 is noise, so a wrong bank or shift shows in the rhythm;
// bank 0, bit 0 is key down throughout.
#pragma once

#include <cstddef>
#include <string>

inline const std::string key_plane =
    "00000" "111010111" "000" "1" "000" "1110101110111" + std::string(30, '0') + "10111";

inline std::string key_plane_image() {
  constexpr std::size_t bank_bytes = 4096;
  std::string image(16 * bank_bytes, '\0');
  unsigned noise = 4711;
  for (std::size_t at = 0; at < 4 * bank_bytes; ++at) {
    noise = noise * 1103515245u + 12345u;
    image[at] = static_cast<char>((noise >> 16) & 0xF7);
  }
  for (std::size_t unit = 0; unit < bank_bytes; ++unit) image[unit] |= 1;
  for (std::size_t unit = 0; unit < key_plane.size(); ++unit)
    if (key_plane[unit] == '1') image[2 * bank_bytes + unit] = static_cast<char>(image[2 * bank_bytes + unit] | 8);
  return image;
}
