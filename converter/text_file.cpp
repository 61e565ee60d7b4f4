#include "text_file.h"

namespace {
constexpr int carriage_return = 0x0D;
}  // namespace

bool TextFile::open(const std::filesystem::path& path) { return reader_.open(path); }

int TextFile::close() { return reader_.close(); }

bool TextFile::read_line(TextLine& line) {
  line.length = 0;
  for (;;) {
    const int byte = reader_.next_byte();
    if (byte < 0) return false;
    if (byte == carriage_return) return true;
    if (line.length < max_line_length) line.bytes[line.length++] = static_cast<char>(byte);
  }
}
