// SILBE's save of a text in a process of its own, so that a test can run it
// under strace's fault injection: ends with the save's errno.
#include "file_size_signal.h"
#include "text_store.h"

int main() {
  ignore_file_size_signal();
  blank_texts();
  text_cell(1, 1) = 'K';
  return save_text_file();
}
