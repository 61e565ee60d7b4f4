// What a file carries besides its bytes, as `cp -a` keeps it: owner, group,
// the exact mode bits, the ACL and the extended attributes.
#pragma once

#include <sys/stat.h>

#include <filesystem>

// Gives the new file open on fd all of that from the file at source (a
// regular file, no link), whose status is given. 0, or the errno of the
// first part that could not be given; the caller then keeps the old inode.
int take_attributes(int fd, const std::filesystem::path& source, const struct stat& source_status);

// The mode a file created now would get: 0666 less the umask.
mode_t new_file_mode();
