// The text file "tastel.txt" as TASTEL reads it: as a stream from start to
// finish, line by line (text_lines.h), 255 bytes kept of each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "plain_file_reader.h"
#include "text_lines.h"

struct TextLine {
  std::array<char, converter_line_length> bytes{};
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
