// The text file "tastel.txt", read as a stream from start to finish: a line
// is every byte up to the next carriage return, the only line end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "plain_file_reader.h"

inline constexpr std::size_t max_line_length = 255;

struct TextLine {
  std::array<char, max_line_length> bytes{};
  std::size_t length = 0;
  std::string_view text() const { return {bytes.data(), length}; }
};

class TextFile {
 public:
  // The stop check runs between the blocks of a long read.
  explicit TextFile(PlainFileReader::StopCheck stop_check = nullptr) : reader_(stop_check) {}

  // Opens exactly that path; false when it is missing, refused by the
  // system, or no plain file (a directory, a pipe, a device).
  bool open(const std::filesystem::path& path);
  // Reads standard input instead (the keyer tool's "-").
  bool open_standard_input() { return reader_.open_standard_input(); }
  // The next line, its first 255 bytes kept and the rest dropped; false when
  // the file ends (or fails) before the carriage return.
  bool read_line(TextLine& line);
  // After read_line was false: 0 when the file ended, else the errno of the
  // failed read.
  int error() const { return reader_.error(); }
  // 0, or the errno of a failed close.
  int close();

 private:
  PlainFileReader reader_;
};
