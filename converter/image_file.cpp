#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console.h"

namespace {
constexpr int create_attempts = 100;

// An image the user has protected (read-only) or something that is no image
// at all (a directory, a device) must not be replaced behind their back.
bool may_be_replaced(const struct stat& existing) {
  if (!S_ISREG(existing.st_mode)) return false;
  if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return access(image_file_name, W_OK) == 0;
}

void sync_current_directory() {
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  fsync(dir);
  close(dir);
}
}  // namespace

ImageFile::ImageFile() {
  struct stat existing {};
  const bool exists = stat(image_file_name, &existing) == 0;
  if (exists ? !may_be_replaced(existing) : errno != ENOENT)
    raise_runtime_error(error_code::not_open_for_output, "create_image_file");
  const std::string stem = std::string(image_file_name) + "." + std::to_string(getpid());
  for (int attempt = 0; attempt < create_attempts && fd_ < 0; ++attempt) {
    temp_name_ = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".tmp";
    fd_ = open(temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) raise_runtime_error(error_code::not_open_for_output, "create_image_file");
  // The new image keeps the permissions of the one it replaces.
  if (exists) fchmod(fd_, existing.st_mode & 07777);
}

ImageFile::~ImageFile() { discard(); }

void ImageFile::discard() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(temp_name_.c_str());
}

void ImageFile::write(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd_, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) raise_runtime_error(error_code::disk_write, "write_bank");
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void ImageFile::commit() {
  if (fsync(fd_) != 0) raise_runtime_error(error_code::disk_write, "close_image_file");
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    unlink(temp_name_.c_str());
    raise_runtime_error(error_code::disk_write, "close_image_file");
  }
  if (std::rename(temp_name_.c_str(), image_file_name) != 0) {
    unlink(temp_name_.c_str());
    raise_runtime_error(error_code::disk_write, "close_image_file");
  }
  sync_current_directory();
}
