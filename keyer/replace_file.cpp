/*
 * Replaces a file by writing a temporary one in the same folder and renaming it over the target.
 * The order carries the promise: permissions, bytes and sync come before the rename, the sync of
 * the folder after it, and a failure up to the rename removes the temporary file.
 */
#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace {
constexpr int create_attempts = 100;

// One write may take fewer bytes than asked, so the rest is offered again until none is left.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Not reported, since the new file is already in place by then.
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// The temporary file beside the target, created exclusively.
int create_temporary(const fs::path& target, fs::path& temporary) {
  // For a.txt and process 42 the first name tried is .a.txt.42-0.tmp.
  const std::string stem = "." + target.filename().string() + "." + std::to_string(getpid());
  for (int attempt = 0; attempt < create_attempts; ++attempt) {
    temporary = target.parent_path() / (stem + "-" + std::to_string(attempt) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another attempt; any other error goes to the caller in
    // errno.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int fill_and_sync(int fd, std::span<const std::uint8_t> bytes, const fs::path& target) {
  struct stat existing {};
  // A target that does not exist yet leaves the mode that open gave, 0666 less the umask.
  if (stat(target.c_str(), &existing) == 0 && fchmod(fd, existing.st_mode & 07777) != 0) return errno;
  if (const int error = write_all(fd, bytes)) return error;
  if (fsync(fd) != 0) return errno;
  return 0;
}
}  // namespace

int replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const fs::path target = fs::weakly_canonical(path, error);
  if (error) return error.value();
  fs::path temporary;
  const int fd = create_temporary(target, temporary);
  if (fd < 0) return errno;
  int failure = fill_and_sync(fd, bytes, target);
  // A failed close counts as a failed write, but does not hide an earlier error.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return failure;
  }
  sync_directory(target.parent_path());
  return 0;
}
