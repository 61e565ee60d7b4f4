#include "copy_dialog.h"

#include <string_view>

#include "console.h"
#include "text_store.h"

namespace {
// The value of a bank character, 0..15, or -1 when it is none.
int bank_value(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

int bit_value(int ch) { return ch >= '0' && ch <= '7' ? ch - '0' : -1; }

// Asks at row for one character until value_of accepts it; a refused key's
// echo is wiped out and the prompt written again.
int key_prompt(int row, std::string_view prompt, int (*value_of)(int)) {
  for (;;) {
    move_cursor(20, row);
    put_text(prompt);
    const int ch = read_key();
    put_char(static_cast<std::uint8_t>(ch));
    const int value = value_of(ch);
    if (value >= 0) return value;
    put_char(key_code::backspace);
    put_char(' ');
    put_char(key_code::backspace);
  }
}

int slot_prompts(int bank_row) {
  const int bank = key_prompt(bank_row, "Bank (0-9,A-F): ", bank_value);
  const int bit = key_prompt(bank_row + 2, "Bit  (0-7):     ", bit_value);
  return slot_number(bank, bit);
}
}  // namespace

void copy_dialog() {
  clear_screen();
  move_cursor(20, 3);
  put_line("Kopieren von Texten");
  move_cursor(20, 10);
  put_line("Textquelle : ");
  const int source = slot_prompts(12);
  move_cursor(20, 16);
  put_line("kopieren nach : ");
  const int destination = slot_prompts(18);
  for (int position = 1; position <= text_cells; ++position)
    text_cell(destination, position) = text_cell(source, position);
  move_cursor(20, 22);
  put_line("Fertig!");
  wait_ms(3000);
  clear_screen();
}
