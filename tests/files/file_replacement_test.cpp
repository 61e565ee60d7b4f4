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

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

bool file_size_signal_ignored() {
  struct sigaction current {};
  sigaction(SIGXFSZ, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

TEST(FileReplacement, WrittenInPiecesItReplacesOnlyAtTheCommit) {
  WorkDir dir;
  write_file(dir / "tastel.dat", "OLD");
  {
    FileReplacement replacement;
    ASSERT_EQ(replacement.begin("tastel.dat"), 0);
    EXPECT_TRUE(file_size_signal_ignored());
    ASSERT_EQ(replacement.write(bytes_of("NE")), 0);
    EXPECT_EQ(read_file(dir / "tastel.dat"), "OLD");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"." "tastel.dat." + std::to_string(getpid()) + ".tmp",
                                                              "tastel.dat"}));
  }
  EXPECT_FALSE(file_size_signal_ignored());
  EXPECT_EQ(read_file(dir / "tastel.dat"), "OLD") << "no commit: the old file stays";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.dat"});

  FileReplacement replacement;
  ASSERT_EQ(replacement.begin("tastel.dat"), 0);
  ASSERT_EQ(replacement.write(bytes_of("NE")), 0);
  ASSERT_EQ(replacement.write(bytes_of("U")), 0);
  ASSERT_EQ(replacement.commit(), 0);
  EXPECT_FALSE(file_size_signal_ignored());
  EXPECT_EQ(read_file(dir / "tastel.dat"), "NEU");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.dat"});
}

TEST(FileReplacement, WhatIsNoWritablePlainFileIsRefused) {
  WorkDir dir;
  fs::create_directory(dir / "folder");
  mkfifo((dir / "pipe").c_str(), 0644);
  write_file(dir / "protected", "KEEP");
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

TEST(FileReplacement, AFailedStepIsTheAnswerOfEveryLaterOne) {
  WorkDir dir;
  FileReplacement replacement;
  EXPECT_EQ(replacement.begin("missing/file"), ENOENT);
  EXPECT_EQ(replacement.write(bytes_of("X")), ENOENT);
  EXPECT_EQ(replacement.commit(), ENOENT);
  EXPECT_FALSE(file_size_signal_ignored());
}

TEST(FileReplacement, AnEmptyFileIsAFileToo) {
  WorkDir dir;
  write_file(dir / "file", "OLD");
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
  fs::create_symlink("elsewhere", dir / "link");
  EXPECT_EQ(write_new_file("link", bytes_of("OTHER")), EEXIST);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(StaleTemporaries, OnlyThoseOfEndedRunsGo) {
  WorkDir dir;
  fs::create_directory(dir / "burner");
  fs::create_symlink("burner/eprom.bin", dir / "tastel.dat");
  const pid_t ended = ended_process();
  const auto temporary = [](pid_t pid) { return temporary_path("burner/eprom.bin", pid).filename().string(); };
  const std::vector<std::string> kept = {
      temporary(getppid()),          // a process that runs
      ".eprom.bin." + std::to_string(ended) + "x.tmp",
      "eprom.bin." + std::to_string(ended) + ".tmp",
      ".eprom.bin.0" + std::to_string(ended) + ".tmp",
      ".other.bin." + std::to_string(ended) + ".tmp",
      ".eprom.bin..tmp",
      "eprom.bin",
  };
  for (const std::string& name : kept) write_file(dir / "burner" / name, "");
  fs::create_directory(dir / "burner" / temporary(ended + 1));  // no regular file
  write_file(dir / "burner" / temporary(ended), "");
  write_file(dir / "burner" / temporary(getpid()), "");
  write_file(dir / temporary(ended), "");  // beside the link, not the target
  remove_stale_temporaries("tastel.dat");
  std::vector<std::string> expected = kept;
  expected.push_back(temporary(ended + 1));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir / "burner"), expected);
  EXPECT_TRUE(fs::exists(dir / temporary(ended)));
}

}  // namespace
