/*
 * Checks how TextFile cuts a file into lines and which paths it refuses to open. Most tests write
 * exact bytes to tastel.txt in a new WorkDir, open the file and compare the lines that come back.
 * Where the bare name is opened, the WorkDir has to be made first and stay alive until the reading
 * is done.
 */
#include "text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "work_dir.h"

namespace {

// Returns count texts even when a read fails, because EXPECT_TRUE notes the failure and goes on.
// ASSERT_TRUE cannot stand here, as it needs a function that returns void.
std::vector<std::string> read_lines(int count) {
  TextFile file;
  EXPECT_TRUE(file.open("tastel.txt"));
  std::vector<std::string> lines;
  TextLine line;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(file.read_line(line));
    lines.emplace_back(line.text());
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(TextFile, CarriageReturnIsTheOnlyLineEnd) {
  using namespace std::string_literals;
  // The s suffix is needed where a NUL is added: a plain literal plus '\0' would be pointer
  // arithmetic. Of the 300 L, 45 are dropped and the next read starts after the carriage return,
  // at NEXT.
  const LineCase cases[] = {
      {"plain", "EINS\rZWEI\r", {"EINS", "ZWEI"}},
      {"empty lines", "\r\rX\r", {"", "", "X"}},
      {"line feed, Ctrl-Z and NUL are characters", "A\nB\x1a"s + '\0' + "C\r\n\r", {"A\nB\x1a"s + '\0' + "C", "\n"}},
      {"carriage return and line feed", "CQ\r\nDE\r\n", {"CQ", "\nDE"}},
      {"bytes 128..255", "\x80\xff\x84\r", {"\x80\xff\x84"}},
      {"a long line keeps its first 255 bytes", std::string(300, 'L') + "\rNEXT\r", {std::string(255, 'L'), "NEXT"}},
      {"exactly 255 bytes", std::string(255, 'M') + "\r", {std::string(255, 'M')}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    write_file(dir / "tastel.txt", c.bytes);
    // Reads just as many lines as expected, so the last "\n" of "CQ\r\nDE\r\n" stays unread.
    EXPECT_EQ(read_lines(static_cast<int>(c.lines.size())), c.lines);
  }
}

TEST(TextFile, EndingBeforeTheCarriageReturnIsNoLine) {
  struct EndCase {
    std::string bytes;
    int lines_read;
  };
  // In "A\rB" the first read gives A; the B has no carriage return after it, so the second read
  // must fail.
  for (const EndCase& c : {EndCase{"", 0}, EndCase{"A\rB", 1}, EndCase{"A\r", 1}}) {
    SCOPED_TRACE(c.bytes);
    WorkDir dir;
    write_file(dir / "tastel.txt", c.bytes);
    TextFile file;
    ASSERT_TRUE(file.open("tastel.txt"));
    TextLine line;
    for (int i = 0; i < c.lines_read; ++i) EXPECT_TRUE(file.read_line(line));
    EXPECT_FALSE(file.read_line(line));
    EXPECT_FALSE(file.read_line(line)) << "and stays at the end";
  }
}

TEST(TextFile, OpensExactlyThePathGiven) {
  WorkDir dir;
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "sub" / "texts", "ANDERS\r");
  write_file(dir / "tastel.txt", "HIER\r");
  TextFile file;
  ASSERT_TRUE(file.open(dir / "sub" / "texts"));
  TextLine line;
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line.text(), "ANDERS");
}

TEST(TextFile, AHundredMegabyteLineIsStreamedAndCut) {
  WorkDir dir;
  {
    std::FILE* out = std::fopen("tastel.txt", "wb");
    ASSERT_NE(out, nullptr);
    const std::string chunk(1 << 20, 'Q');
    for (int i = 0; i < 100; ++i) std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fputs("\rNEXT\r", out);
    // Closing flushes what stdio still buffers; otherwise the reader could miss the "\rNEXT\r" at
    // the end.
    std::fclose(out);
  }
  EXPECT_EQ(read_lines(2), (std::vector<std::string>{std::string(255, 'Q'), "NEXT"}));
}

TEST(TextFile, WhatCannotBeReadCannotBeOpened) {
  {
    WorkDir dir;
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "missing";
  }
  {
    WorkDir dir;
    std::filesystem::create_directory(dir / "tastel.txt");
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "directory";
  }
  {
    WorkDir dir;
    // The target is relative to the link's own directory, so following it leads back to the link.
    std::filesystem::create_symlink("tastel.txt", dir / "tastel.txt");
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "symbolic link to itself";
  }
  {
    WorkDir dir;
    // A plain blocking open for reading would wait here for a writer, and the test would hang
    // instead of failing.
    ASSERT_EQ(mkfifo("tastel.txt", 0600), 0);
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "pipe without a writer";
  }
  {
    WorkDir dir;
    // Zero bytes come without end and without a carriage return, so a line read from here would
    // never be complete.
    std::filesystem::create_symlink("/dev/zero", dir / "tastel.txt");
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "endless device";
  }
}

TEST(TextFile, AFileWithoutReadPermissionCannotBeOpened) {
  WorkDir dir;
  write_file(dir / "tastel.txt", "A\r");
  chmod("tastel.txt", 0);
  if (access("tastel.txt", R_OK) == 0) GTEST_SKIP() << "this user reads files without permission (root)";
  EXPECT_FALSE(TextFile().open("tastel.txt"));
}

}  // namespace
