#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr int carriage_return = 0x0D;
constexpr int end_of_file = -1;
}  // namespace

TextFile::~TextFile() { close(); }

// Only a regular file counts: a directory cannot be read, and a pipe or a
// device could block the program or never end, deaf to Ctrl-Break.
bool TextFile::open(const std::filesystem::path& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    close();
    return false;
  }
  return true;
}

void TextFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TextFile::next_byte() {
  if (position_ == filled_) {
    ssize_t got = 0;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return end_of_file;
    filled_ = static_cast<std::size_t>(got);
    position_ = 0;
  }
  return buffer_[position_++];
}

bool TextFile::read_line(TextLine& line) {
  line.length = 0;
  for (;;) {
    const int byte = next_byte();
    if (byte == end_of_file) return false;
    if (byte == carriage_return) return true;
    if (line.length < max_line_length) line.bytes[line.length++] = static_cast<char>(byte);
  }
}
