// The file formats that EPROM programmers read and write: raw binary, and
// Intel HEX and Motorola S-record, which libsrecord reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class ImageFormat { binary, intel_hex, srecord };

// The words of --input-format and --output-format.
inline constexpr std::string_view format_words = "binary, ihex or srec";
std::optional<ImageFormat> format_named(std::string_view word);
std::string_view format_word(ImageFormat format);

// An output's format by the end of its name: .hex and .ihx Intel HEX,
// .srec, .s19, .s28 and .mot S-record (in any case of letters), any other
// binary.
ImageFormat format_for_name(const std::filesystem::path& path);

// The text formats are told by their first line: ':' and hex digits for
// Intel HEX, 'S', a record type and hex digits for S-record; anything else
// is binary.
inline constexpr std::size_t first_line_limit = 600;
ImageFormat format_of_first_line(std::string_view line);

// Given every data byte of a text image at the address the file says (also
// beyond 0xFFFF), with the line it is on for messages.
using ImageByteTaker = std::function<void(std::uint64_t address, std::uint8_t value, int line)>;

// The text of an Intel HEX or S-record file, gathered block by block in a
// file in memory: libsrecord reads and writes by file name, so this stands
// between, and standard input can be read while a named file keeps the
// plain-file rule.
class ImageText {
 public:
  ImageText();
  ~ImageText();
  ImageText(const ImageText&) = delete;
  ImageText& operator=(const ImageText&) = delete;

  void append(std::string_view bytes);
  std::uintmax_t size() const;
  // Its records through libsrecord. A bad record, a bad checksum or a text
  // cut short: CommandError (exit 1), "NAME: line N: reason".
  void read(const std::string& name, ImageFormat format, const ImageByteTaker& take) const;

 private:
  friend std::string text_image(std::span<const std::uint8_t> bytes, ImageFormat format);
  std::string file_name() const;
  int fd_;
};

// The bytes, from address 0, as the text of an Intel HEX or S-record file
// with 16-bit addresses.
std::string text_image(std::span<const std::uint8_t> bytes, ImageFormat format);
