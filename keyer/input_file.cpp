/*
 * Opens a command's input and turns failures into one message that names it. The path "-" selects
 * standard input in open_input, while unreadable_reason takes every path as a file name. Opening
 * reports through errno, later reads through the reader's own error().
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>

#include "command_error.h"

namespace {
// The reader refuses what is no plain file: it could block or never end.
std::string refusal(int error) {
  if (error == EISDIR) return "is a directory";
  if (error == EINVAL) return "is no plain file";
  return std::strerror(error);
}
}  // namespace

bool is_standard_stream(const std::filesystem::path& path) { return path == "-"; }

std::string input_name(const std::filesystem::path& path) {
  return is_standard_stream(path) ? "standard input" : visible_text(path.string());
}

void open_input(PlainFileReader& reader, const std::filesystem::path& path) {
  const bool opened = is_standard_stream(path) ? reader.open_standard_input() : reader.open(path);
  if (!opened) fail_on(input_name(path), refusal(errno));
}

std::string unreadable_reason(const std::filesystem::path& path) {
  PlainFileReader reader;
  return reader.open(path) ? std::string() : refusal(errno);
}

// Call this after a read gives no byte, to tell a failure from the end of the data.
void check_read(const PlainFileReader& reader, const std::filesystem::path& path) {
  if (reader.error() != 0) fail_on(input_name(path), std::strerror(reader.error()));
}
