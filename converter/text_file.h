// The text file "tastel.txt", read as a stream from start to finish: a line
// is every byte up to the next carriage return, the only line end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

inline constexpr const char* text_file_name = "tastel.txt";
inline constexpr std::size_t max_line_length = 255;

struct TextLine {
  std::array<char, max_line_length> bytes{};
  std::size_t length = 0;
  std::string_view text() const { return {bytes.data(), length}; }
};

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens exactly that path; false when it is missing, refused by the
  // system, or no plain file (a directory, a pipe, a device).
  bool open(const std::filesystem::path& path);
  // The next line, its first 255 bytes kept and the rest dropped; false when
  // the file ends (or fails) before the carriage return.
  bool read_line(TextLine& line);
  void close();

 private:
  int next_byte();

  int fd_ = -1;
  std::array<std::uint8_t, 65536> buffer_{};
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
};
