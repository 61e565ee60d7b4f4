#include "input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "command_error.h"
#include "plain_file_reader.h"

namespace {
// The reader refuses what is no plain file: it could block or never end.
std::string refusal(int error) {
  if (error == EISDIR) return "is a directory";
  if (error == EINVAL) return "is no plain file";
  return std::strerror(error);
}
}  // namespace

std::string unreadable_reason(const std::filesystem::path& path) {
  PlainFileReader reader;
  return reader.open(path) ? std::string() : refusal(errno);
}

InputBytes read_input_file(const std::filesystem::path& path, std::size_t limit) {
  PlainFileReader reader;
  if (!reader.open(path)) fail_on(path, refusal(errno));
  InputBytes input;
  input.size = reader.size();
  input.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, input.size)));
  while (input.bytes.size() < limit) {
    const int byte = reader.next_byte();
    if (byte < 0) break;
    input.bytes.push_back(static_cast<std::uint8_t>(byte));
  }
  if (reader.error() != 0) fail_on(path, std::strerror(reader.error()));
  return input;
}
