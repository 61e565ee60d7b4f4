// Replacing a data file with new bytes so that nothing the user had is lost:
// a failure, a signal or a crash leaves the old file whole wherever the file
// system allows it.
//
// - A symbolic link (also a chain of links, or one whose target is missing)
//   is written through: its final target gets the new bytes, the link stays.
//   In a sticky folder that all may write, only a link of the caller's or of
//   the folder's owner is followed (followed_links.h).
// - Normally the bytes go to a temporary file beside the target, readable by
//   the caller alone until it takes the target's owner, group, mode, ACL and
//   extended attributes, and renamed over the target once it is complete and
//   on the disk, the folder synced after.
// - Where a rename would split a hard link or lose any of those attributes,
//   or cannot be made because the folder is not writable while the file is,
//   the file is rewritten in place instead: all bytes are gathered first and
//   room for them is reserved, then they are written, the file is cut to
//   their length and synced. Only this way can a crash damage the file.
// - A regular file with no write bit for anyone is protected, for root too.
//
// Errors are errno values: EPERM for a protected file, EISDIR for a
// directory, EINVAL for any other kind of file that is no plain file, EACCES
// for a link that may not be followed, and whatever the system gives for the
// rest. A write beyond the file size limit is EFBIG only where SIGXFSZ is
// ignored (file_size_signal.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "temporary_file.h"

// One replacement, written in pieces: begin, write as often as needed,
// commit. Every step gives 0 or an errno value; after a failure the object
// does nothing more. One that is destroyed before its commit succeeded
// leaves the old file as it was and removes its temporary file.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Decides how the file at path is to be replaced and prepares it: the
  // temporary file is created here, so a file that cannot be replaced is
  // refused before anything is written.
  int begin(const std::filesystem::path& path);
  int write(std::span<const std::uint8_t> bytes);
  // Puts the bytes written in place of the old file and syncs them.
  int commit();

 private:
  int fail(int error);
  int begin_existing(const struct stat& existing);
  int create_temporary(const struct stat* existing);
  int open_in_place();
  int commit_by_rename();
  int commit_in_place();
  void discard();

  std::filesystem::path target_;  // the file replaced, after links
  TemporaryFile temporary_;       // none when rewriting in place
  bool new_file_ = false;         // nothing was at the target
  int fd_ = -1;                   // the in-place rewrite's
  int error_ = 0;
  bool in_place_ = false;
  std::vector<std::uint8_t> gathered_;  // the bytes of an in-place rewrite
};

// The whole replacement in one call; 0 or an errno value.
int replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Writes a file that did not exist, never over one that does (EEXIST), and
// syncs it and its folder; a file left half written by a failure is removed
// again. Only async-signal-safe calls: a crash handler may use it.
int write_new_file(const char* path, std::span<const std::uint8_t> bytes);
