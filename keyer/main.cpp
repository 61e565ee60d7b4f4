#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "file_size_signal.h"
#include "keyer.h"

namespace {
// The width of the terminal that a stream goes to; `otherwise` for a file
// or a pipe.
int terminal_width(int fd, int otherwise) {
  struct winsize size {};
  if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return otherwise;
}
}  // namespace

int main(int argc, char** argv) {
  ignore_file_size_signal();
  std::ios::sync_with_stdio(false);
  return run_keyer(argc, argv, std::cout, std::cerr, terminal_width(STDOUT_FILENO, 80), terminal_width(STDERR_FILENO, 0));
}
