/*
 * Turns the 128 lines of the text file into the EPROM image while showing the work on the screen.
 * tastel_main asks for the letter gap, reads every text into one Conversion and then goes bank by
 * bank: eight texts are shown and encoded into the same accumulator, which write_bank appends to
 * the image. The banks must run in rising order, since appending alone decides their place in the
 * image. A missing or short text file ends the run before the first bank is converted.
 */
#include "tastel.h"

#include <array>
#include <filesystem>
#include <string>

#include "console.h"
#include "cp437.h"
#include "data_file_name.h"
#include "file_replacement.h"
#include "geometry.h"
#include "image_file.h"
#include "morse.h"
#include "page_box.h"
#include "text_file.h"

namespace {
// A run's data: the letter gap asked for, the texts read (indexed by slot
// number - 1), and the bank being built.
struct Conversion {
  bool letter_gap = false;
  std::array<TextLine, slot_count> lines{};
  BankAccumulator bank{};

  const TextLine& slot_line(int bank_number, int bit) const {
    // Slot numbers start at 1 and the array at 0, so slot 128 is lines[127].
    return lines[static_cast<std::size_t>(slot_number(bank_number, bit) - 1)];
  }
};

constexpr std::array<PageLine, 12> intro_lines{{
    {4, " Binärcode-Generator für   *** TASTEL *** die Speichermorsetaste   "},
    {7, " Dieses  Programm  dient  zum  Erzeugen  von  Binärcode  für  eine "},
    {8, " Speichermorsetaste.  Als  Eingabefile  wird  TASTEL.TXT erwartet. "},
    {9, " Diese File muss sich in dem Verzeichnis befinden, aus dem TASTEL  "},
    {10, " aufgerufen wurde. Es wird  das  File  TASTEL.DAT  erzeugt.  Diese "},
    {11, " können dann in ein EPROM geschrieben werden (27C512).             "},
    {13, " Das Textfile kann entweder mit einem Editor oder mit dem Programm "},
    {14, " SILBE.EXE erzeugt werden.  Es  muss insgesamt 128 Zeilen Text ent- "},
    {15, " halten, die durch <CR> getrennt sind.                              "},
    {18, " Gegen SASE ist das Schaltbild für den Speicher zu erhalten bei:   "},
    {20, " Der Herausgeber dieses Programms, Anschrift siehe Begleitheft.    "},
    {22, " weiter mit <RETURN>  "},
}};

void show_intro() { show_page(colour::light_red, intro_lines); }

bool ask_letter_gap() {
  clear_screen();
  put_line(cp437("Verlängerte Pausen zwischen den Buchstaben (3 Punkte statt 4) ? [J/N]"));
  const int answer = read_key();
  return answer == 'J' || answer == 'j';
}

void open_text_file(TextFile& text_file) {
  if (text_file.open(find_data_file("", text_file_name))) return;
  put_line(cp437("Fehler beim Öffnen von TASTEL.TXT!"));
  // The message gets its five seconds here because the screen is cleared before the error is
  // raised.
  wait_ms(5000);
  clear_screen();
  raise_runtime_error(error_code::file_not_open, "open_text_file");
}

void read_texts(TextFile& text_file, Conversion& conversion) {
  clear_screen();
  for (TextLine& line : conversion.lines) {
    if (!text_file.read_line(line))
      raise_runtime_error(text_file.error() != 0 ? text_file.error() : error_code::read_past_end, "read_text_file");
    put_line(line.text());
  }
  wait_ms(1000);
}

void show_bit_screen(int bank, int bit, const TextLine& line) {
  clear_screen();
  put_line("Bank #" + std::to_string(bank) + " Bit #" + std::to_string(bit));
  set_colour(colour::white);
  put_text(line.text());
  put_line("");
}

void convert_bank(int bank, Conversion& conversion, ImageFile& image) {
  // All banks share one accumulator; without this, key-down units of the previous bank would
  // remain in the new one.
  clear_bank(conversion.bank);
  for (int bit = 0; bit < bits_per_bank; ++bit) {
    const TextLine& line = conversion.slot_line(bank, bit);
    show_bit_screen(bank, bit, line);
    set_colour(colour::green);
    encode_text(line.text(), bit, conversion.bank, conversion.letter_gap, echo_encoded_character);
    wait_ms(500);
  }
  put_line("");
  put_line("");
  set_colour(colour::red);
  put_line("Umwandeln der Daten in Hex-Format und speichern!");
  wait_ms(1500);
  set_colour(colour::white);
  write_bank(conversion.bank, image);
}

void close_text_file(TextFile& text_file) {
  if (const int error = text_file.close()) raise_runtime_error(error, "close_text_file");
}

void show_final_screen() {
  clear_screen();
  move_cursor(4, 10);
  set_colour(colour::white);
  put_text("Daten in File TASTEL.DAT abgelegt. Fertig zum EPROM brennen.");
  move_cursor(4, 12);
  set_colour(colour::light_red);
  put_text(cp437("TASTEL - Binärcode für die Speichermorsetaste, 16 Bänke zu 8 Texten."));
  set_colour(colour::white);
}
}  // namespace

void echo_encoded_character(const EncodedCharacter& character) {
  put_char(character.ch);
  // The position is taken after the echo, so that restoring it puts the next character right
  // behind this one and not on the counter line.
  const int column = cursor_column();
  const int row = cursor_row();
  move_cursor(1, counter_row);
  put_text("Speicher ");
  put_text(std::to_string(character.counter));
  put_text("/4095");
  move_cursor(column, row);
}

void tastel_main() {
  const std::filesystem::path image_path = find_data_file("", image_file_name);
  remove_stale_temporaries(image_path);
  show_intro();
  wait_for_any_key();
  Conversion conversion;
  conversion.letter_gap = ask_letter_gap();
  ImageFile image(image_path);
  TextFile text_file(check_stop_request);
  open_text_file(text_file);
  read_texts(text_file, conversion);
  for (int bank = 0; bank < bank_count; ++bank) convert_bank(bank, conversion, image);
  // Only now are all 16 x 4096 = 65536 bytes written; an error raised earlier never gets here, and
  // the old tastel.dat stays. A failed close of the text file is reported after this point, with
  // the image already committed.
  image.commit();
  close_text_file(text_file);
  show_final_screen();
}
