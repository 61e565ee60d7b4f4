#include "text_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "console.h"

namespace {
constexpr char text_file_name[] = "tastel.txt";
constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t space = ' ';

// Indexed by slot - 1, then position - 1.
std::array<std::array<std::uint8_t, text_cells>, text_slots> texts;

// The file is read in blocks, so a huge line costs no memory, and nothing
// after the block that holds the 128th carriage return is read.
struct ReadBuffer {
  ~ReadBuffer() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  std::array<std::uint8_t, 4096> bytes{};
  std::size_t position = 0, filled = 0;
};

std::uint8_t next_byte(ReadBuffer& file) {
  if (file.position == file.filled) {
    ssize_t got = 0;
    do {
      got = ::read(file.fd, file.bytes.data(), file.bytes.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) raise_runtime_error(errno, "load_text_file");
    if (got == 0) raise_runtime_error(error_code::read_past_end, "load_text_file");
    file.filled = static_cast<std::size_t>(got);
    file.position = 0;
  }
  return file.bytes[file.position++];
}

// A line longer than a text keeps its first 500 characters.
void read_line(ReadBuffer& file, int slot) {
  int position = 0;
  for (;;) {
    const std::uint8_t byte = next_byte(file);
    if (byte == carriage_return) return;
    if (position < text_cells) text_cell(slot, ++position) = byte;
  }
}

// Only a plain file counts: a directory, a pipe or a device of that name
// could not be read to its end, or not at all, so the texts stay blank.
int open_for_reading() {
  const int fd = ::open(text_file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The file as it is written: cells 1..n of every text, n its last non-blank
// cell (1 for a blank text), each line ended by a carriage return alone.
std::array<std::uint8_t, text_slots * (text_cells + 1)> file_image;

std::size_t build_file_image() {
  std::size_t length = 0;
  for (int slot = 1; slot <= text_slots; ++slot) {
    int last = text_cells;
    while (last > 1 && text_cell(slot, last) == space) --last;
    for (int position = 1; position <= last; ++position) file_image[length++] = text_cell(slot, position);
    file_image[length++] = carriage_return;
  }
  return length;
}

int write_all(int fd, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(fd, file_image.data() + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

// A fresh file beside the text file, created with the usual permissions.
int create_temporary(std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(".") + text_file_name + "." + std::to_string(getpid()) + "." + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A file that is there keeps its permission bits; a new one gets the umask's.
void keep_permissions(int fd) {
  struct stat status {};
  if (stat(text_file_name, &status) == 0 && S_ISREG(status.st_mode)) fchmod(fd, status.st_mode & 07777);
}

// An existing text file the user may not write is left alone: EACCES.
int write_access_failure() {
  if (::access(text_file_name, F_OK) != 0) return 0;
  return ::access(text_file_name, W_OK) == 0 ? 0 : EACCES;
}

int write_temporary(int fd, std::size_t length) {
  keep_permissions(fd);
  int failure = write_all(fd, length);
  if (failure == 0 && fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

void sync_directory() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

int replace_text_file(std::size_t length) {
  std::string temporary;
  const int fd = create_temporary(temporary);
  if (fd < 0) return errno;
  int failure = write_temporary(fd, length);
  if (failure == 0) failure = write_access_failure();
  if (failure == 0 && std::rename(temporary.c_str(), text_file_name) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return failure;
  }
  sync_directory();
  return 0;
}
}  // namespace

std::uint8_t& text_cell(int slot, int position) { return texts[slot - 1][position - 1]; }

void blank_texts() {
  for (auto& text : texts) text.fill(space);
}

void load_text_file() {
  ReadBuffer file;
  file.fd = open_for_reading();
  if (file.fd < 0) return;
  for (int slot = 1; slot <= text_slots; ++slot) read_line(file, slot);
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) raise_runtime_error(errno, "load_text_file");
}

int save_text_file() {
  const std::size_t length = build_file_image();
  // Beyond a file size limit a write is to fail, not to end the program.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous);
  const int failure = replace_text_file(length);
  sigaction(SIGXFSZ, &previous, nullptr);
  return failure;
}
