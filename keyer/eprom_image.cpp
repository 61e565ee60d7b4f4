/*
 * Loads an image file into 65536 bytes that start out erased, and derives slot planes and
 * checksums from them. The first line is read to tell the format and then handed on as the start
 * of the data, so the input need not be rewound and may be a pipe. A binary is stored in file
 * order, while a text file is collected whole before libsrecord delivers its bytes by address.
 */
#include "eprom_image.h"

#include <zlib.h>

#include <bitset>

#include "characters.h"
#include "command_error.h"
#include "input_file.h"

namespace {
constexpr std::size_t text_block = 65536;

// The first line, or as much of the start as tells the format.
std::string first_line(PlainFileReader& reader) {
  std::string line;
  // The length is tested before a byte is fetched; the other way round, a byte taken at the limit
  // would be lost to the data.
  for (int byte = 0; line.size() < first_line_limit && (byte = reader.next_byte()) >= 0;) {
    line += static_cast<char>(byte);
    if (byte == '\n') break;
  }
  return line;
}

void read_binary(PlainFileReader& reader, const std::string& start, EpromImage& image) {
  auto take = [&image](std::uint8_t byte) {
    // `file_size` doubles as the next address until the image is full. Later bytes are only
    // counted and compared: byte 65536 with image byte 0, so a file holding the image twice keeps
    // `repeats_image` true.
    if (image.file_size < image_size) {
      image.bytes[static_cast<std::size_t>(image.file_size)] = byte;
    } else {
      ++image.tail.size;
      if (byte == erased_byte) ++image.tail.erased;
      if (byte != image.bytes[static_cast<std::size_t>(image.file_size % image_size)]) image.tail.repeats_image = false;
    }
    ++image.file_size;
  };
  for (const char byte : start) take(static_cast<std::uint8_t>(byte));
  for (int byte = 0; (byte = reader.next_byte()) >= 0;) take(static_cast<std::uint8_t>(byte));
  image.held = static_cast<std::size_t>(std::min<std::uintmax_t>(image.file_size, image_size));
}

// The text goes to memory in blocks, so a read that fails is named before
// libsrecord sees a text cut short.
void read_text(PlainFileReader& reader, const std::string& start, const std::filesystem::path& path,
               EpromImage& image) {
  ImageText text;
  text.append(start);
  std::string block;
  for (int byte = 0; byte >= 0; block.clear()) {
    while (block.size() < text_block && (byte = reader.next_byte()) >= 0) block += static_cast<char>(byte);
    text.append(block);
  }
  check_read(reader, path);
  image.file_size = text.size();
  const std::string shown = input_name(path);
  std::bitset<image_size> given;
  auto refuse = [&shown](int line, std::uint64_t address, const std::string& reason) {
    throw CommandError(exit_status::bad_data,
                       shown + ": line " + std::to_string(line) + ": address " + hex_number(address, 4) + reason);
  };
  text.read(shown, image.format, [&](std::uint64_t address, std::uint8_t value, int line) {
    // The range comes first, since the address indexes both `given` and the image.
    if (address >= image_size) refuse(line, address, " lies outside the 27C512's 0x0000..0xFFFF");
    if (given[address]) refuse(line, address, " was given before");
    given[address] = true;
    image.bytes[address] = value;
  });
  image.held = given.count();
  // Without this, a text of nothing but header and end records would pass as an erased chip.
  if (image.held == 0) fail_on(shown, "holds no data");
}
}  // namespace

EpromImage read_image(const std::filesystem::path& path, std::optional<ImageFormat> forced) {
  PlainFileReader reader;
  open_input(reader, path);
  const std::string start = first_line(reader);
  // Comes before the test for an empty start, so a failed read is not reported as an empty file.
  check_read(reader, path);
  if (start.empty()) fail_on(input_name(path), "is empty, not an image of 65536 bytes");
  EpromImage image;
  image.format = forced.value_or(format_of_first_line(start));
  if (image.format == ImageFormat::binary) {
    read_binary(reader, start, image);
  } else {
    read_text(reader, start, path, image);
  }
  // A failed read ends the loop of read_binary just as the end of the file does; this tells them
  // apart.
  check_read(reader, path);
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
  // The sum of 65536 bytes fits easily and is cut to its low 16 bits at the end: an erased image
  // gives 65536 * 255 = 0xFF0000, shown as 0x0000.
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint16_t>(sum);
}
