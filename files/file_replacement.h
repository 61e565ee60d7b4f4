// Replacing a data file with new bytes so that nothing the user had is lost:
// a failure, a signal or a crash leaves the old file whole wherever the file
// system allows it.
//
// - A symbolic link (also a chain of links, or one whose target is missing)
//   is written through: its final target gets the new bytes, the link stays.
// - Normally the bytes go to a temporary file beside the target, which takes
//   the target's owner, group and permissions and is renamed over it once it
//   is complete and on the disk.
// - Where a rename would split a hard link, lose the file's owner or group,
//   or cannot be made because the folder is not writable while the file is,
//   the file is rewritten in place instead: all bytes are gathered first and
//   room for them is reserved, then they are written, the file is cut to
//   their length and synced. Only this way can a crash damage the file.
// - A regular file with no write bit for anyone is protected, for root too.
// - SIGXFSZ is ignored while a replacement is under way, so that a file size
//   limit is a write error (EFBIG) and never ends the program.
//
// Errors are errno values: EPERM for a protected file, EISDIR for a
// directory, EINVAL for any other kind of file that is no plain file, and
// whatever the system gives for the rest.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// While one lives, SIGXFSZ is ignored, so that a write beyond the file size
// limit fails with EFBIG instead of ending the program.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
  bool ignored_ = false;
};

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
  void drop_temporary();
  void discard();

  std::filesystem::path target_;     // the file replaced, after links
  std::filesystem::path temporary_;  // empty when rewriting in place
  int fd_ = -1;
  int error_ = 0;
  bool in_place_ = false;
  std::vector<std::uint8_t> gathered_;  // the bytes of an in-place rewrite
  std::optional<FileSizeSignalIgnored> file_size_signal_;
};

// The whole replacement in one call; 0 or an errno value.
int replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Writes a file that did not exist, never over one that does (EEXIST), and
// syncs it; a file left half written by a failure is removed again. Only
// async-signal-safe calls: a crash handler may use it.
int write_new_file(const char* path, std::span<const std::uint8_t> bytes);

// The temporary file that process pid uses to replace target (a path after
// links): ".NAME.PID.tmp" beside it.
std::filesystem::path temporary_path(const std::filesystem::path& target, pid_t pid);

// Removes the temporary files of the scheme above that replacements of path
// (its final target, after links) left behind when their process was killed:
// those whose process no longer runs, or that carry this process's own id
// (it has made none yet). Only regular files of exactly that scheme are
// touched. Call it when a program starts.
void remove_stale_temporaries(const std::filesystem::path& path);
