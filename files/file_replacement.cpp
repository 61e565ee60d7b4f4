#include "file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace {
constexpr int max_links = 40;  // as the kernel follows them
constexpr mode_t any_write_bit = S_IWUSR | S_IWGRP | S_IWOTH;

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// The path a chain of symbolic links ends at (the path itself when it is no
// link); a missing end is fine, a file is then created there.
int follow_links(const fs::path& path, fs::path& target) {
  fs::path current = path;
  for (int links = 0; links <= max_links; ++links) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      target = current;
      return 0;
    }
    std::error_code error;
    const fs::path next = fs::read_symlink(current, error);
    if (error) return error.value();
    current = next.is_absolute() ? next : folder_of(current) / next;
  }
  return ELOOP;
}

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

// The rename is only on the disk once the folder is.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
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

bool another_process_runs(pid_t pid) { return pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM); }

// The process id in a name of the scheme ".NAME.PID.tmp", or 0.
pid_t temporary_owner(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + ".", suffix = ".tmp";
  if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  const std::string digits = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return 0;
  return static_cast<pid_t>(std::stol(digits));
}
}  // namespace

fs::path temporary_path(const fs::path& target, pid_t pid) {
  return folder_of(target) / ("." + target.filename().string() + "." + std::to_string(pid) + ".tmp");
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ignored_ = sigaction(SIGXFSZ, &ignore, &previous_) == 0;
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  if (ignored_) sigaction(SIGXFSZ, &previous_, nullptr);
}

FileReplacement::~FileReplacement() { discard(); }

int FileReplacement::fail(int error) {
  if (error != 0 && error_ == 0) {
    error_ = error;
    discard();
  }
  return error;
}

int FileReplacement::begin(const fs::path& path) {
  file_size_signal_.emplace();
  if (const int error = follow_links(path, target_)) return fail(error);
  struct stat existing {};
  if (lstat(target_.c_str(), &existing) == 0) return fail(begin_existing(existing));
  if (errno != ENOENT) return fail(errno);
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

// The new file gets the old one's owner, group and permissions; where the
// owner or group cannot be given, it falls back to rewriting in place.
int FileReplacement::create_temporary(const struct stat* existing) {
  temporary_ = temporary_path(target_, getpid());
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // A file of this name carries this process's id, so no other run owns it.
  if (fd_ < 0 && errno == EEXIST && ::unlink(temporary_.c_str()) == 0)
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    return error;
  }
  if (!existing) return 0;
  struct stat fresh {};
  if (fstat(fd_, &fresh) != 0) return errno;
  if ((fresh.st_uid != existing->st_uid || fresh.st_gid != existing->st_gid) &&
      fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
    drop_temporary();
    return open_in_place();
  }
  return fchmod(fd_, existing->st_mode & 07777) == 0 ? 0 : errno;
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
  if (fd_ < 0) return fail(EBADF);
  if (in_place_) {
    gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
    return 0;
  }
  return fail(write_all(fd_, bytes));
}

int FileReplacement::commit() {
  if (error_ != 0) return error_;
  if (fd_ < 0) return fail(EBADF);
  const int error = in_place_ ? commit_in_place() : commit_by_rename();
  if (error != 0) return fail(error);
  file_size_signal_.reset();
  return 0;
}

int FileReplacement::commit_by_rename() {
  if (fsync(fd_) != 0) return errno;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return errno;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
  temporary_.clear();
  sync_folder(folder_of(target_));
  return 0;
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

void FileReplacement::drop_temporary() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void FileReplacement::discard() {
  drop_temporary();
  file_size_signal_.reset();
}

int replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  FileReplacement replacement;
  if (const int error = replacement.begin(path)) return error;
  if (const int error = replacement.write(bytes)) return error;
  return replacement.commit();
}

int write_new_file(const char* path, std::span<const std::uint8_t> bytes) {
  const FileSizeSignalIgnored file_size_signal;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path);
  return error;
}

void remove_stale_temporaries(const fs::path& path) {
  fs::path target;
  if (follow_links(path, target) != 0) return;
  const fs::path folder = folder_of(target);
  const std::string name = target.filename().string();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = temporary_owner(entry->d_name, name);
    if (owner == 0 || another_process_runs(owner)) continue;
    struct stat status {};
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
      unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}
