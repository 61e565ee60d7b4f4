/*
 * Reads the converter's text file line by line into fixed buffers.
 */
#include "text_file.h"

bool TextFile::open(const std::filesystem::path& path) { return reader_.open(path); }

int TextFile::close() { return reader_.close(); }

bool TextFile::read_line(TextLine& line) {
  line.length = 0;
  // The limit passed is the size of line.bytes, which keeps the append inside the array.
  return read_text_line([this] { return reader_.next_byte(); }, converter_line_length,
                        [&line](std::uint8_t byte, std::size_t) { line.bytes[line.length++] = static_cast<char>(byte); });
}
