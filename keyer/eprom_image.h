// The 64 KB image of a 27C512 as the tool reads it: 16 banks of 4096 bytes,
// each bit of a byte one text slot, and the figures EPROM programmers show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "bit_plane.h"
#include "geometry.h"

struct EpromImage {
  // A short file's missing bytes are 0 (key up); a long file's bytes after
  // 65536 are not kept.
  std::array<std::uint8_t, image_size> bytes{};
  std::size_t bytes_read = 0;
  std::uintmax_t file_size = 0;
  bool right_size() const { return file_size == image_size; }
  // The bytes the file really gave, at most 65536.
  std::span<const std::uint8_t> file_bytes() const { return {bytes.data(), bytes_read}; }
};

// CommandError (exit 1) when the file cannot be read or is empty.
EpromImage read_image(const std::filesystem::path& path);

// The plane of a slot, read as the player reads it.
UnitPlane slot_plane(const EpromImage& image, Slot slot);

// The CRC-32 (as zip and the programmers compute it) and the 16-bit sum of
// the bytes.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);
std::uint16_t byte_sum_of(std::span<const std::uint8_t> bytes);
