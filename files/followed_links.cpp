#include "followed_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace {
constexpr int max_links = 40;  // as the kernel follows them

bool shared_sticky_folder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// A link is trusted when nobody but its owner, the caller or the folder's
// owner could have put it there.
int may_follow(const fs::path& link, const struct stat& link_status) {
  if (link_status.st_uid == geteuid()) return 0;
  struct stat folder {};
  if (stat(folder_of(link).c_str(), &folder) != 0) return errno;
  if (!shared_sticky_folder(folder) || folder.st_uid == link_status.st_uid) return 0;
  return EACCES;
}
}  // namespace

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

int follow_links(const fs::path& path, fs::path& target) {
  fs::path current = path;
  for (int links = 0; links <= max_links; ++links) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      target = current;
      return 0;
    }
    if (const int refused = may_follow(current, status)) return refused;
    std::error_code error;
    const fs::path next = fs::read_symlink(current, error);
    if (error) return error.value();
    current = next.is_absolute() ? next : folder_of(current) / next;
  }
  return ELOOP;
}
