/*
 * Splits an input into lines ended by LF, CR or CR LF, keeping at most `keep` bytes of each while
 * counting its full length. One byte of lookahead in pending_ passes between is_end and next_byte.
 */
#include "line_reader.h"

#include <utility>

#include "input_file.h"

namespace {
constexpr int carriage_return = '\r';
constexpr int line_feed = '\n';
constexpr int none = -1;
}  // namespace

LineReader::LineReader(const std::filesystem::path& path) : path_(path) {
  open_input(reader_, path);
}

int LineReader::next_byte() {
  if (pending_ != none) return std::exchange(pending_, none);
  const int byte = reader_.next_byte();
  if (byte < 0) check_read(reader_, path_);
  return byte;
}

// A line feed right after a carriage return belongs to the same line end.
bool LineReader::is_end(int byte) {
  if (byte == carriage_return) {
    if ((pending_ = next_byte()) == line_feed) pending_ = none;
    return true;
  }
  return byte == line_feed;
}

bool LineReader::next(ReadLine& line, std::size_t keep) {
  line = ReadLine{};
  for (int byte = next_byte(); byte != none; byte = next_byte()) {
    if (is_end(byte)) {
      line.ended = true;
      return true;
    }
    ++line.length;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: C3 A9 adds 2 to length
    // but 1 to starts.
    if ((byte & 0xC0) != 0x80) ++line.starts;
    if (line.kept.size() < keep) line.kept += static_cast<char>(byte);
  }
  // A last line without a line end still counts, with ended left unset.
  return line.length > 0;
}
