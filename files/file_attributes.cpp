#include "file_attributes.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>

namespace {
int take_owner(int fd, const struct stat& source) {
  struct stat fresh {};
  if (fstat(fd, &fresh) != 0) return errno;
  if (fresh.st_uid == source.st_uid && fresh.st_gid == source.st_gid) return 0;
  return fchown(fd, source.st_uid, source.st_gid) == 0 ? 0 : errno;
}

// After the owner, since a change of owner clears the set-id bits; the
// system may also drop a set-group-id bit silently, which counts as failed.
int take_mode(int fd, const struct stat& source) {
  const mode_t mode = source.st_mode & 07777;
  if (fchmod(fd, mode) != 0) return errno;
  struct stat fresh {};
  if (fstat(fd, &fresh) != 0) return errno;
  return (fresh.st_mode & 07777) == mode ? 0 : EPERM;
}

// The ACL's mask and the mode's group bits are one, so this comes after the
// mode and leaves it as it was.
int take_acl(int fd, const std::filesystem::path& source) {
  if (acl_extended_file_nofollow(source.c_str()) != 1) return 0;
  const acl_t acl = acl_get_file(source.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return errno;
  const int error = acl_set_fd(fd, acl) == 0 ? 0 : errno;
  acl_free(acl);
  return error;
}

// libattr's default choice leaves out the ACL (taken above) and what the
// system keeps for itself. A file the caller cannot read has no extended
// attributes that it could read either, but may have some.
int take_extended_attributes(int fd, const std::filesystem::path& source) {
  const int source_fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source_fd < 0) return errno;
  const int error = attr_copy_fd(source.c_str(), source_fd, "", fd, nullptr, nullptr) == 0 ? 0 : errno;
  ::close(source_fd);
  return error;
}
}  // namespace

int take_attributes(int fd, const std::filesystem::path& source, const struct stat& source_status) {
  if (const int error = take_owner(fd, source_status)) return error;
  if (const int error = take_mode(fd, source_status)) return error;
  if (const int error = take_acl(fd, source)) return error;
  return take_extended_attributes(fd, source);
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
