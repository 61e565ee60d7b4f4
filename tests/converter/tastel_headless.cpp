// A whole TASTEL run on the headless back end in a process of its own, so
// that a test can run it under strace's fault injection: prints the report
// line and ends with the program's exit code.
#include <cstdio>

#include "console.h"
#include "headless.h"
#include "tastel.h"

int main() {
  HeadlessBackend backend;
  backend.keys("\rn");
  const int code = run_program(backend, tastel_main);
  std::puts(backend.report().c_str());
  return code;
}
