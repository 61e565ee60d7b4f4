#include "console.h"
#include "datplay.h"
#include "terminal.h"

int main() {
  TerminalBackend backend;
  return run_program(backend, datplay_main);
}
