#include "file_replacement.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "file_attributes.h"
#include "followed_links.h"

namespace fs = std::filesystem;

namespace {
constexpr mode_t any_write_bit = S_IWUSR | S_IWGRP | S_IWOTH;

int write_all(int fd, std::span<const std::uint8_t> bytes, off_t offset = -1) {
  while (!bytes.empty()) {
    const ssize_t put = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                   : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    if (offset >= 0) offset += put;
  }
  return 0;
}

// A rename or a new name is only on the disk once its folder is; a failure
// here is a failed write like any other.
int sync_folder(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The same for the folder that holds path, found without allocating, as
// write_new_file must be async-signal-safe.
int sync_folder_of(const char* path) {
  char folder[PATH_MAX] = ".";
  if (const char* slash = std::strrchr(path, '/')) {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return ENAMETOOLONG;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  return sync_folder(folder);
}

// Before an in-place rewrite touches the file, make sure that its new
// length is within the file size limit and that the disk has room for it,
// so that these common failures leave the old bytes whole.
int reserve_room(int fd, std::size_t length) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && length > limit.rlim_cur)
    return EFBIG;
  if (length == 0) return 0;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0) return 0;
  return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

// A rename cannot be made here (a folder that is not writable), but the
// file itself may still be.
bool folder_refuses(int error) { return error == EACCES || error == EPERM; }
}  // namespace

FileReplacement::~FileReplacement() { discard(); }

int FileReplacement::fail(int error) {
  if (error != 0 && error_ == 0) {
    error_ = error;
    discard();
  }
  return error;
}

int FileReplacement::begin(const fs::path& path) {
  if (const int error = follow_links(path, target_)) return fail(error);
  struct stat existing {};
  if (lstat(target_.c_str(), &existing) == 0) return fail(begin_existing(existing));
  if (errno != ENOENT) return fail(errno);
  new_file_ = true;
  return fail(create_temporary(nullptr));
}

int FileReplacement::begin_existing(const struct stat& existing) {
  if (S_ISDIR(existing.st_mode)) return EISDIR;
  if (!S_ISREG(existing.st_mode)) return EINVAL;
  if ((existing.st_mode & any_write_bit) == 0) return EPERM;
  if (existing.st_nlink > 1) return open_in_place();
  const int error = create_temporary(&existing);
  return error == 0 || !folder_refuses(error) ? error : open_in_place();
}

// The new file gets all that the old one carries; where any of it cannot be
// given, it falls back to rewriting in place.
int FileReplacement::create_temporary(const struct stat* existing) {
  if (const int error = create_temporary_file(target_, temporary_)) return error;
  if (existing && take_attributes(temporary_.fd, target_, *existing) != 0) {
    remove_temporary_file(temporary_);
    return open_in_place();
  }
  return 0;
}

int FileReplacement::open_in_place() {
  in_place_ = true;
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return errno;
  struct stat status {};
  if (fstat(fd_, &status) != 0) return errno;
  return S_ISREG(status.st_mode) ? 0 : EINVAL;
}

int FileReplacement::write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return error_;
  if (in_place_) {
    if (fd_ < 0) return fail(EBADF);
    gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
    return 0;
  }
  if (temporary_.fd < 0) return fail(EBADF);
  return fail(write_all(temporary_.fd, bytes));
}

int FileReplacement::commit() {
  if (error_ != 0) return error_;
  if ((in_place_ ? fd_ : temporary_.fd) < 0) return fail(EBADF);
  return fail(in_place_ ? commit_in_place() : commit_by_rename());
}

// The temporary file stays open, and so locked, until its name is gone.
int FileReplacement::commit_by_rename() {
  if (new_file_ && fchmod(temporary_.fd, new_file_mode()) != 0) return errno;
  if (fsync(temporary_.fd) != 0) return errno;
  if (std::rename(temporary_.path.c_str(), target_.c_str()) != 0) return errno;
  temporary_.path.clear();
  const int folder_error = sync_folder(folder_of(target_).c_str());
  const int fd = temporary_.fd;
  temporary_.fd = -1;
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  return folder_error != 0 ? folder_error : close_error;
}

int FileReplacement::commit_in_place() {
  if (const int error = reserve_room(fd_, gathered_.size())) return error;
  if (const int error = write_all(fd_, gathered_, 0)) return error;
  if (ftruncate(fd_, static_cast<off_t>(gathered_.size())) != 0) return errno;
  if (fsync(fd_) != 0) return errno;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

void FileReplacement::discard() {
  remove_temporary_file(temporary_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  FileReplacement replacement;
  if (const int error = replacement.begin(path)) return error;
  if (const int error = replacement.write(bytes)) return error;
  return replacement.commit();
}

int write_new_file(const char* path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = sync_folder_of(path);
  if (error != 0) ::unlink(path);
  return error;
}
