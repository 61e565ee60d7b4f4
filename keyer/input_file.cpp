#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command_error.h"

namespace {
// A directory, a pipe or a device is no input: it could block or never end.
int open_plain_file(const std::filesystem::path& path, std::string& reason, struct stat& status) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  if (fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    reason = "is a directory";
  } else if (!S_ISREG(status.st_mode)) {
    reason = "is no plain file";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `limit` bytes or the end; false with errno on a failure.
bool read_up_to(int fd, std::size_t limit, std::vector<std::uint8_t>& bytes) {
  std::uint8_t chunk[65536];
  while (bytes.size() < limit) {
    const std::size_t wanted = std::min(sizeof chunk, limit - bytes.size());
    const ssize_t got = ::read(fd, chunk, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return true;
}
}  // namespace

std::string unreadable_reason(const std::filesystem::path& path) {
  std::string reason;
  struct stat status {};
  const int fd = open_plain_file(path, reason, status);
  if (fd >= 0) ::close(fd);
  return reason;
}

InputBytes read_input_file(const std::filesystem::path& path, std::size_t limit) {
  std::string reason;
  struct stat status {};
  const Descriptor fd(open_plain_file(path, reason, status));
  if (fd.get() < 0) fail_on(path, reason);
  InputBytes input;
  input.size = static_cast<std::uintmax_t>(status.st_size);
  if (!read_up_to(fd.get(), limit, input.bytes)) fail_on(path, std::strerror(errno));
  return input;
}

std::string read_whole_input_file(const std::filesystem::path& path) {
  const InputBytes input = read_input_file(path, SIZE_MAX);
  return {input.bytes.begin(), input.bytes.end()};
}
