#include "temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "followed_links.h"

namespace fs = std::filesystem;

namespace {
// Enough to get past any number of squatted names that a neighbour could
// have guessed.
constexpr int max_attempts = 100;
constexpr unsigned max_number = 999999999;  // nine digits at most

fs::path temporary_name(const fs::path& target, unsigned number) {
  return folder_of(target) / ("." + target.filename().string() + "." + std::to_string(number) + ".tmp");
}

// The first name tried carries the process id, which keeps two runs in one
// namespace apart; the others are drawn at random.
unsigned candidate_number(int attempt) {
  if (attempt == 0) return static_cast<unsigned>(getpid());
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<unsigned>(1, max_number)(generator);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name still leads to the file open on fd (a clean-up may have
// taken the name between the creation and the lock).
bool name_holds(int dir_fd, const char* name, int fd) {
  struct stat named {}, opened {};
  return fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
         same_file(named, opened);
}

// A name of the form ".NAME.DIGITS.tmp" (no leading zero, nine digits at most).
bool has_temporary_name(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + ".", suffix = ".tmp";
  if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string digits = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
  return digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0';
}

int open_to_lock(int dir_fd, const char* name) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = openat(dir_fd, name, O_RDONLY | flags);
  return fd >= 0 || errno != EACCES ? fd : openat(dir_fd, name, O_WRONLY | flags);
}

// Ours and dead: a regular file of the caller's that no writer holds.
void remove_if_dead(int dir_fd, const char* name) {
  struct stat named {};
  if (fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid())
    return;
  const int fd = open_to_lock(dir_fd, name);
  if (fd < 0) return;
  struct stat status {};
  if (fstat(fd, &status) == 0 && same_file(status, named) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      name_holds(dir_fd, name, fd))
    unlinkat(dir_fd, name, 0);
  ::close(fd);
}
}  // namespace

int create_temporary_file(const fs::path& target, TemporaryFile& temporary) {
  const int dir_fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return errno;
  int error = EEXIST;
  for (int attempt = 0; attempt < max_attempts && error == EEXIST; ++attempt) {
    const fs::path path = temporary_name(target, candidate_number(attempt));
    const std::string name = path.filename().string();
    const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && name_holds(dir_fd, name.c_str(), fd)) {
      temporary = {path, fd};
      error = 0;
      break;
    }
    ::close(fd);  // a clean-up got hold of it first and removes it
  }
  ::close(dir_fd);
  return error;
}

void remove_temporary_file(TemporaryFile& temporary) {
  if (!temporary.path.empty()) ::unlink(temporary.path.c_str());
  if (temporary.fd >= 0) ::close(temporary.fd);
  temporary = {};
}

void remove_stale_temporaries(const fs::path& path) {
  fs::path target;
  if (follow_links(path, target) != 0) return;
  const std::string name = target.filename().string();
  DIR* dir = opendir(folder_of(target).c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir))
    if (has_temporary_name(entry->d_name, name)) remove_if_dead(dirfd(dir), entry->d_name);
  closedir(dir);
}
