#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "file_size_signal.h"
#include "keyer.h"

namespace {
// The width of the terminal that standard output goes to; 80 for a file or
// a pipe.
int output_width() {
  struct winsize size {};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}
}  // namespace

int main(int argc, char** argv) {
  ignore_file_size_signal();
  std::ios::sync_with_stdio(false);
  return run_keyer(argc, argv, std::cout, std::cerr, output_width());
}
