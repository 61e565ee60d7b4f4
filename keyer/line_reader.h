// The lines of an input file read as a stream: only the first bytes of a
// line that the caller asks for are held, the rest is counted and passed
// over, so that a line of gigabytes costs no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "plain_file_reader.h"

struct ReadLine {
  std::string kept;            // the first bytes of the line, its end taken off
  std::uint64_t length = 0;    // of the whole line, in bytes
  std::uint64_t starts = 0;    // bytes that start a UTF-8 character (no 0x80..0xBF)
  bool ended = false;          // false when the file ended first
};

// Lines ended by LF, CR LF or CR, as editors write them (the text file's
// own lines are read by text_lines.h).
class LineReader {
 public:
  // A plain file, or standard input for "-"; CommandError (exit 1) when it
  // cannot be read.
  explicit LineReader(const std::filesystem::path& path);

  // The next line, its first `keep` bytes kept; false at the end of the
  // file when no byte is left. CommandError when a read fails.
  bool next(ReadLine& line, std::size_t keep);

 private:
  int next_byte();
  bool is_end(int byte);

  std::filesystem::path path_;
  PlainFileReader reader_;
  int pending_ = -1;  // a byte read after a carriage return that was no line feed
};
