// The 64 KB image of a 27C512 as the tool reads it: 16 banks of 4096 bytes,
// each bit of a byte one text slot, and the figures EPROM programmers show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "bit_plane.h"
#include "geometry.h"
#include "image_formats.h"

inline constexpr std::uint8_t erased_byte = 0xFF;

// What a binary file holds after its first 65536 bytes.
struct DumpTail {
  std::uintmax_t size = 0;
  std::uintmax_t erased = 0;   // bytes of 0xFF
  bool repeats_image = true;   // every byte equals the image's at its place modulo 65536
};

struct EpromImage {
  // Every address the file does not give is erased (0xFF), as on a chip.
  std::array<std::uint8_t, image_size> bytes;
  ImageFormat format = ImageFormat::binary;
  // How many addresses of 0..0xFFFF the file gives.
  std::size_t held = 0;
  // The bytes of the file; of a binary, its tail after the first 65536.
  std::uintmax_t file_size = 0;
  DumpTail tail;
  EpromImage() { bytes.fill(erased_byte); }
  std::size_t missing() const { return image_size - held; }
  // A binary of exactly 65536 bytes, or a text file: its missing addresses
  // are erased bytes, as a programmer loads them.
  bool right_size() const { return format != ImageFormat::binary || file_size == image_size; }
};

// The image of a file or of standard input ("-"), in the format its content
// shows or the one forced. CommandError (exit 1) when it cannot be read, is
// empty, or is a text file with a bad record or an address outside
// 0..0xFFFF or given twice, naming the line.
EpromImage read_image(const std::filesystem::path& path, std::optional<ImageFormat> forced = std::nullopt);

// The plane of a slot, read as the player reads it.
UnitPlane slot_plane(const EpromImage& image, Slot slot);

// The CRC-32 (as zip and the programmers compute it) and the 16-bit sum of
// the bytes.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);
std::uint16_t byte_sum_of(std::span<const std::uint8_t> bytes);
