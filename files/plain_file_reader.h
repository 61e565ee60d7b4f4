// Reading a data file as a stream of bytes, in blocks, so that a huge file
// costs no memory and a program that reads it still hears a stop request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

class PlainFileReader {
 public:
  // Called before every block is read; it may throw to end the read (the
  // programs pass the console's stop check).
  using StopCheck = void (*)();

  explicit PlainFileReader(StopCheck stop_check = nullptr) : stop_check_(stop_check) {}
  ~PlainFileReader();
  PlainFileReader(const PlainFileReader&) = delete;
  PlainFileReader& operator=(const PlainFileReader&) = delete;

  // Opens path, after symbolic links (followed as followed_links.h says),
  // when it is a regular file. False for a missing file, one the system or
  // the link rule refuses, and anything that is no plain file
  // (a directory, a pipe or a device could block the reader or never end);
  // errno then tells why. A reader that is open is closed first.
  bool open(const std::filesystem::path& path);
  // Reads standard input instead, whatever it is (a pipe, a terminal, a
  // file): a command line's "-". Its size is 0 unless it is a plain file.
  bool open_standard_input();
  bool is_open() const { return fd_ >= 0; }
  // The size of the file when it was opened.
  std::uint64_t size() const { return size_; }

  // The next byte (0..255), or -1 at the end of the file or after a read
  // error; error() tells them apart.
  int next_byte() {
    if (position_ == filled_ && !fill()) return -1;
    return buffer_[position_++];
  }
  // 0 at the end of the file, else the errno of the failed read.
  int error() const { return error_; }

  // The next byte read is the one at this offset from the start.
  void seek(std::uint64_t offset);

  // 0, or the errno of a failed close; 0 when nothing is open.
  int close();

 private:
  bool fill();

  StopCheck stop_check_;
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t size_ = 0;
  std::array<std::uint8_t, 32768> buffer_{};
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
};
