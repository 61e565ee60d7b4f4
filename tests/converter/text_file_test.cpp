#include "text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "unprivileged.h"
#include "work_dir.h"

namespace {

std::vector<std::string> read_lines(int count) {
  TextFile file;
  EXPECT_TRUE(file.open("tastel.txt"));
  std::vector<std::string> lines;
  TextLine line;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(file.read_line(line));
    lines.emplace_back(line.text());
  }
  EXPECT_EQ(file.close(), 0);
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(TextFile, CarriageReturnIsTheOnlyLineEnd) {
  using namespace std::string_literals;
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
    EXPECT_EQ(read_lines(static_cast<int>(c.lines.size())), c.lines);
  }
}

TEST(TextFile, EndingBeforeTheCarriageReturnIsNoLine) {
  const struct {
    std::string bytes;
    int lines;
  } cases[] = {{"", 0}, {"A\rB", 1}, {"A\r", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    WorkDir dir;
    write_file(dir / "tastel.txt", c.bytes);
    TextFile file;
    ASSERT_TRUE(file.open("tastel.txt"));
    TextLine line;
    for (int i = 0; i < c.lines; ++i) EXPECT_TRUE(file.read_line(line));
    EXPECT_FALSE(file.read_line(line));
    EXPECT_FALSE(file.read_line(line)) << "and stays at the end";
  }
}

// A long read hears the stop check between its blocks.
TEST(TextFile, TheStopCheckRunsBetweenTheBlocksOfAHugeLine) {
  WorkDir dir;
  write_file(dir / "tastel.txt", "");
  std::filesystem::resize_file(dir / "tastel.txt", 1LL << 30);
  static int checks;
  checks = 0;
  TextFile file([] {
    if (++checks == 3) throw std::runtime_error("stop");
  });
  ASSERT_TRUE(file.open("tastel.txt"));
  TextLine line;
  EXPECT_THROW(file.read_line(line), std::runtime_error);
  EXPECT_EQ(checks, 3);
}

TEST(TextFile, OpensExactlyThePathGiven) {
  WorkDir dir;
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "sub" / "TEXTE.TXT", "X\r");
  TextFile file;
  EXPECT_FALSE(file.open("tastel.txt"));
  ASSERT_TRUE(file.open(dir / "sub" / "TEXTE.TXT"));
  TextLine line;
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line.text(), "X");
}

TEST(TextFile, AHundredMegabyteLineIsStreamedAndCut) {
  WorkDir dir;
  {
    std::FILE* out = std::fopen("tastel.txt", "wb");
    ASSERT_NE(out, nullptr);
    const std::string chunk(1 << 20, 'Q');
    for (int i = 0; i < 100; ++i) std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fputs("\rNEXT\r", out);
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
    std::filesystem::create_symlink("tastel.txt", dir / "tastel.txt");
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "symbolic link to itself";
  }
  {
    WorkDir dir;
    ASSERT_EQ(mkfifo("tastel.txt", 0600), 0);
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "pipe without a writer";
  }
  {
    WorkDir dir;
    std::filesystem::create_symlink("/dev/zero", dir / "tastel.txt");
    EXPECT_FALSE(TextFile().open("tastel.txt")) << "endless device";
  }
}

TEST(TextFile, AFileWithoutReadPermissionCannotBeOpened) {
  WorkDir dir;
  write_file(dir / "tastel.txt", "A\r");
  chmod("tastel.txt", 0);
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(run_unprivileged([&] { return TextFile().open(dir / "tastel.txt") ? 1 : 0; }), 0);
}

}  // namespace
