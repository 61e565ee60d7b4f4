/*
 * Exercises FileReplacement, whose begin, write and commit gather new bytes in a hidden temporary
 * file beside the target and let them take its place only at the commit. Results are errno values,
 * with 0 for success. The names handed to the code are relative and resolve inside the WorkDir,
 * while the checks look at the same files through its full path. The last test covers the clean-up
 * of temporary files that dead writers left behind.
 */
#include "file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// For tastel.dat in process 4711 this gives ".tastel.dat.4711.tmp". It has to equal the first name
// begin tries, or the tests below look at the wrong file.
std::string own_temporary(const std::string& name) { return "." + name + "." + std::to_string(getpid()) + ".tmp"; }

// The mask drops the file type and keeps the permission, set-id and sticky bits. If lstat fails
// the zeroed status gives 0, which no case expects.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(FileReplacement, WrittenInPiecesItReplacesOnlyAtTheCommit) {
  WorkDir dir;
  write_file(dir / "tastel.dat", "OLD");
  {
    // Leaving this block without a commit has to remove the temporary file again.
    FileReplacement replacement;
    ASSERT_EQ(replacement.begin("tastel.dat"), 0);
    ASSERT_EQ(replacement.write(bytes_of("NE")), 0);
    EXPECT_EQ(read_file(dir / "tastel.dat"), "OLD");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{own_temporary("tastel.dat"), "tastel.dat"}));
  }
  EXPECT_EQ(read_file(dir / "tastel.dat"), "OLD") << "no commit: the old file stays";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.dat"});

  FileReplacement replacement;
  ASSERT_EQ(replacement.begin("tastel.dat"), 0);
  ASSERT_EQ(replacement.write(bytes_of("NE")), 0);
  ASSERT_EQ(replacement.write(bytes_of("U")), 0);
  ASSERT_EQ(replacement.commit(), 0);
  EXPECT_EQ(read_file(dir / "tastel.dat"), "NEU");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.dat"});
}

// Whoever may read the folder may open the temporary file and keep reading
// through that descriptor, so it is never more open than the file it
// replaces: the caller's alone until a new file gets the umask's mode at
// the commit.
TEST(FileReplacement, TheTemporaryFileIsNoMoreReadableThanTheOldOne) {
  WorkDir dir;
  // With no umask a new file ends as 0666, clearly apart from the temporary file's 0600. The umask
  // belongs to the whole process, so it is put back at the end.
  const mode_t saved_umask = umask(0);
  write_file(dir / "secret.txt", "OLD");
  chmod((dir / "secret.txt").c_str(), 0600);
  const struct {
    const char* name;
    mode_t temporary_mode, final_mode;
  } cases[] = {{"secret.txt", 0600, 0600}, {"new.txt", 0600, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileReplacement replacement;
    ASSERT_EQ(replacement.begin(c.name), 0);
    EXPECT_EQ(mode_of(dir / own_temporary(c.name)), c.temporary_mode);
    ASSERT_EQ(replacement.write(bytes_of("NEW")), 0);
    ASSERT_EQ(replacement.commit(), 0);
    EXPECT_EQ(mode_of(dir / c.name), c.final_mode);
  }
  umask(saved_umask);
}

// A neighbour who took the names a replacement would try first cannot stop it.
TEST(FileReplacement, ATakenTemporaryNameIsPassedOver) {
  WorkDir dir;
  write_file(dir / "tastel.txt", "OLD");
  write_file(dir / own_temporary("tastel.txt"), "SQUATTED");
  EXPECT_EQ(replace_file("tastel.txt", bytes_of("NEW")), 0);
  EXPECT_EQ(read_file(dir / "tastel.txt"), "NEW");
  EXPECT_EQ(read_file(dir / own_temporary("tastel.txt")), "SQUATTED");
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(FileReplacement, WhatIsNoWritablePlainFileIsRefused) {
  WorkDir dir;
  fs::create_directory(dir / "folder");
  // Nobody reads this pipe, so a plain blocking open for writing would hang here instead of giving
  // EINVAL.
  mkfifo((dir / "pipe").c_str(), 0644);
  write_file(dir / "protected", "KEEP");
  // Root could still open this file, and for others an open would fail with EACCES; EPERM shows
  // that the mode itself is looked at.
  chmod((dir / "protected").c_str(), 0444);
  fs::create_symlink("loop", dir / "loop");
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"folder", EISDIR}, {"pipe", EINVAL}, {"protected", EPERM}, {"loop", ELOOP}, {"missing/file", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(replace_file(c.path, bytes_of("NEW")), c.error);
  }
  EXPECT_EQ(read_file(dir / "protected"), "KEEP");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "loop", "pipe", "protected"}));
}

// The first error sticks, so a caller that checks only the commit still learns why begin failed.
TEST(FileReplacement, AFailedStepIsTheAnswerOfEveryLaterOne) {
  WorkDir dir;
  FileReplacement replacement;
  EXPECT_EQ(replacement.begin("missing/file"), ENOENT);
  EXPECT_EQ(replacement.write(bytes_of("X")), ENOENT);
  EXPECT_EQ(replacement.commit(), ENOENT);
}

TEST(FileReplacement, AnEmptyFileIsAFileToo) {
  WorkDir dir;
  write_file(dir / "file", "OLD");
  // Both names share one inode. Renaming a new file over "link" would leave "file" with the old
  // bytes, so this also shows that the write goes in place.
  fs::create_hard_link(dir / "file", dir / "link");
  EXPECT_EQ(replace_file("link", {}), 0);
  EXPECT_EQ(read_file(dir / "file"), "");
}

TEST(NewFile, IsWrittenOnlyWhereNothingIs) {
  WorkDir dir;
  EXPECT_EQ(write_new_file("recovery", bytes_of("TEXTE")), 0);
  EXPECT_EQ(read_file(dir / "recovery"), "TEXTE");
  EXPECT_EQ(write_new_file("recovery", bytes_of("OTHER")), EEXIST);
  EXPECT_EQ(read_file(dir / "recovery"), "TEXTE");
  // The link dangles: a creation that followed it would succeed and make "elsewhere".
  fs::create_symlink("elsewhere", dir / "link");
  EXPECT_EQ(write_new_file("link", bytes_of("OTHER")), EEXIST);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// What a clean-up may take: a file of exactly our naming that is the
// caller's and whose lock nobody holds. A live writer holds its lock, also
// one whose process id means nothing here (another pid namespace).
TEST(StaleTemporaries, OnlyDeadOnesOfTheCallersGo) {
  WorkDir dir;
  fs::create_directory(dir / "burner");
  // The clean-up is asked about tastel.dat but has to follow the link and look in burner for names
  // built from eprom.bin.
  fs::create_symlink("burner/eprom.bin", dir / "tastel.dat");
  write_file(dir / "burner/eprom.bin", "OLD");
  // Near misses: a letter after the digits, no leading dot, a leading zero, another target, no
  // number, ten digits, and the target itself.
  const std::vector<std::string> kept = {
      ".eprom.bin.123x.tmp", "eprom.bin.123.tmp", ".eprom.bin.0123.tmp", ".other.bin.123.tmp",
      ".eprom.bin..tmp",     ".eprom.bin.1234567890.tmp", "eprom.bin",
  };
  for (const std::string& name : kept) write_file(dir / "burner" / name, "");
  fs::create_directory(dir / "burner/.eprom.bin.124.tmp");  // no regular file
  write_file(dir / "burner/.eprom.bin.125.tmp", "DEAD");
  // Nobody holds a lock on this file, so it counts as dead although its number is that of the
  // running process. It also makes the live writer below move on to another name.
  write_file(dir / "burner" / own_temporary("eprom.bin"), "DEAD TOO");
  write_file(dir / ".eprom.bin.126.tmp", "");  // beside the link, not the target
  FileReplacement live;
  ASSERT_EQ(live.begin("burner/eprom.bin"), 0);
  const std::vector<std::string> with_live = names_in(dir / "burner");

  remove_stale_temporaries("tastel.dat");
  std::vector<std::string> expected = kept;
  expected.push_back(".eprom.bin.124.tmp");
  // The live writer's temporary name is not predicted but picked from the listing made before the
  // clean-up: whatever has the prefix and is neither one of the two dead files nor expected
  // already.
  for (const std::string& name : with_live)
    if (name.starts_with(".eprom.bin.") && name != ".eprom.bin.125.tmp" && name != own_temporary("eprom.bin") &&
        std::find(expected.begin(), expected.end(), name) == expected.end())
      expected.push_back(name);  // the live writer's
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir / "burner"), expected);
  EXPECT_TRUE(fs::exists(dir / ".eprom.bin.126.tmp"));
  ASSERT_EQ(live.commit(), 0) << "the live writer's file was taken";
}

}  // namespace
