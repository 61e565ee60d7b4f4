#include "eprom_image.h"

#include <zlib.h>

#include <algorithm>

#include "command_error.h"
#include "input_file.h"

EpromImage read_image(const std::filesystem::path& path) {
  const InputBytes input = read_input_file(path, image_size);
  if (input.bytes.empty()) fail_on(path, "is empty, not an image of 65536 bytes");
  EpromImage image;
  std::copy(input.bytes.begin(), input.bytes.end(), image.bytes.begin());
  image.bytes_read = input.bytes.size();
  image.file_size = input.size;
  return image;
}

UnitPlane slot_plane(const EpromImage& image, Slot slot) {
  const std::span<const std::uint8_t, units_per_bank> bank(
      image.bytes.data() + bank_offset(static_cast<std::int16_t>(slot.bank)), units_per_bank);
  return unit_plane(bank, static_cast<std::int16_t>(slot.bit));
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

std::uint16_t byte_sum_of(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint16_t>(sum);
}
