/*
 * Tries PlainFileReader on real files: all byte values, seeks, names that must not open, the stop
 * check and error numbers. Each test fills its own WorkDir, opens a path there and pulls bytes
 * with next_byte(). A negative result means end or failure alike, so error() has to tell them
 * apart.
 */
#include "plain_file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "work_dir.h"

namespace {

std::string read_all(PlainFileReader& reader) {
  std::string bytes;
  for (int byte = reader.next_byte(); byte >= 0; byte = reader.next_byte()) bytes += static_cast<char>(byte);
  return bytes;
}

TEST(PlainFileReader, ReadsEveryByteValueAcrossBlocksAndSeeks) {
  WorkDir dir;
  std::string bytes;
  // 7 is odd, so i * 7 passes through all 256 byte values, 0xFF among them, which must not be
  // taken for the end.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
  write_file(dir / "image", bytes);
  PlainFileReader reader;
  ASSERT_TRUE(reader.open(dir / "image"));
  EXPECT_EQ(read_all(reader), bytes);
  EXPECT_EQ(reader.error(), 0);
  // The last byte of the second 32 KB block: 2 * 32768 - 1.
  reader.seek(65535);
  EXPECT_EQ(reader.next_byte(), static_cast<std::uint8_t>(bytes[65535]));
  reader.seek(bytes.size());
  EXPECT_EQ(reader.next_byte(), -1);
  EXPECT_EQ(reader.close(), 0);
  EXPECT_EQ(reader.close(), 0) << "closing twice";
}

TEST(PlainFileReader, OnlyARegularFileOpens) {
  WorkDir dir;
  PlainFileReader reader;
  EXPECT_FALSE(reader.open(dir / "missing"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(reader.open(dir.path()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(reader.open("/dev/zero"));
  EXPECT_EQ(errno, EINVAL);
  std::filesystem::create_symlink("/dev/null", dir / "link");
  EXPECT_FALSE(reader.open(dir / "link"));
}

// The check runs before every block, so a stop is heard within one block.
TEST(PlainFileReader, TheStopCheckRunsBeforeEachBlock) {
  WorkDir dir;
  write_file(dir / "big", std::string(100000, 'x'));
  // Static, so that the lambda can count without a capture.
  static int checks;
  checks = 0;
  PlainFileReader reader([] { ++checks; });
  ASSERT_TRUE(reader.open(dir / "big"));
  EXPECT_EQ(read_all(reader).size(), 100000u);
  EXPECT_EQ(checks, 5) << "four blocks of 32 KB, then the end";
}

TEST(PlainFileReader, AFailedReadAndAFailedCloseGiveTheirErrno) {
  WorkDir dir;
  write_file(dir / "file", "abc");
  PlainFileReader reader;
  // POSIX hands out the lowest free descriptor, so the number just freed is the one the next
  // open() gets.
  const int expected_fd = dup(0);
  close(expected_fd);
  ASSERT_TRUE(reader.open(dir / "file"));
  // Another handle takes the reader's descriptor number over: a directory.
  close(expected_fd);
  ASSERT_EQ(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY), expected_fd);
  EXPECT_EQ(reader.next_byte(), -1);
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_EQ(reader.next_byte(), -1) << "and it stays failed";
  // With the descriptor gone, the reader's own close has to fail.
  close(expected_fd);
  EXPECT_EQ(reader.close(), EBADF);
}

}  // namespace
