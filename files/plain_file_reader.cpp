/*
 * Reads a file or standard input piecewise through one buffer and one owned descriptor. Both opens
 * first drop the previous file and its error; fill() then loads the next piece, and seek() empties
 * the buffer so that the next fill() starts at the new offset. When fill() gives false, error_ is
 * 0 at the end of input.
 */
#include "plain_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "followed_links.h"

PlainFileReader::~PlainFileReader() { close(); }

// O_NONBLOCK keeps the open itself from waiting on a pipe without a writer;
// the check afterwards refuses it anyway.
bool PlainFileReader::open(const std::filesystem::path& path) {
  close();
  error_ = 0;
  size_ = 0;
  filled_ = position_ = 0;
  std::filesystem::path target;
  if (const int refused = follow_links(path, target)) {
    errno = refused;
    return false;
  }
  // The links are already resolved, so O_NOFOLLOW fails with ELOOP if the target has become one
  // since.
  fd_ = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat status {};
  const bool examined = fstat(fd_, &status) == 0;
  if (!examined || !S_ISREG(status.st_mode)) {
    const int refused = !examined ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    close();
    errno = refused;
    return false;
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool PlainFileReader::open_standard_input() {
  close();
  error_ = 0;
  size_ = 0;
  filled_ = position_ = 0;
  // A duplicate, so that close() leaves descriptor 0 open; the two share one file offset.
  fd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) return false;
  struct stat status {};
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) size_ = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool PlainFileReader::fill() {
  if (stop_check_) stop_check_();
  filled_ = position_ = 0;
  if (fd_ < 0) error_ = EBADF;
  // An error, also one from seek(), blocks further reads until the next open.
  if (error_ != 0) return false;
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    error_ = got < 0 ? errno : 0;
    return false;
  }
  filled_ = static_cast<std::size_t>(got);
  return true;
}

void PlainFileReader::seek(std::uint64_t offset) {
  filled_ = position_ = 0;
  if (fd_ >= 0 && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) error_ = errno;
}

int PlainFileReader::close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}
