#include "console.h"
#include "silbe.h"
#include "terminal.h"

int main() {
  TerminalBackend backend;
  return run_program(backend, silbe_main);
}
