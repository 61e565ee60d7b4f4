// The temporary files that a replacement writes beside its target:
// ".NAME.NUMBER.tmp", created for the caller alone (mode 0600) and locked
// (flock) for as long as the writer lives, so that a clean-up can tell a
// dead one from a live one by the lock rather than by a process id, which
// another pid namespace may reuse.
#pragma once

#include <filesystem>

struct TemporaryFile {
  std::filesystem::path path;
  int fd = -1;  // open for writing, holding the lock
};

// Creates a fresh temporary file for target (a path after links). A name
// that is taken, by another user's file too, is passed over for another.
// 0 or the errno of the failure.
int create_temporary_file(const std::filesystem::path& target, TemporaryFile& temporary);

// Removes the temporary file and then closes it, so that the lock is held
// until the name is gone.
void remove_temporary_file(TemporaryFile& temporary);

// Removes the temporary files that replacements of path (after links) left
// behind when their writer died: regular files of exactly that naming, owned
// by the caller, whose lock can be taken at once. Call it when a program
// starts and before a command writes.
void remove_stale_temporaries(const std::filesystem::path& path);
