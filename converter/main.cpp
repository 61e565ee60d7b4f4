#include "console.h"
#include "tastel.h"
#include "terminal.h"

int main() {
  TerminalBackend backend;
  return run_program(backend, tastel_main);
}
