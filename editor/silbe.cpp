#include "silbe.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "console.h"
#include "copy_dialog.h"
#include "error_reasons.h"
#include "cp437.h"
#include "help_screen.h"
#include "menu.h"
#include "text_entry.h"
#include "text_store.h"
#include "visible_text.h"

namespace {
constexpr int key_exit = 144;
constexpr int key_copy = 200;
constexpr int key_help = 201;
constexpr int bank_key_base = 128;
constexpr int bank_zero_key = 145;
constexpr int help_row = 2;
constexpr int top_left = 26, top_top = 4;
constexpr int bank_left = 36, bank_width = 12;

constexpr MenuColours menu_colours{0x0F, 0x1E, 0x0B, 0x1F, 0x0E, 0x0E, 0x19, 0x78};

MenuFrame menu_frame() {
  const std::string chars = cp437("╒╘╕╛═│");
  MenuFrame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(chars[i]);
  return frame;
}

char bank_digit(int bank) { return "0123456789ABCDEF"[bank]; }

std::string bank_label(int bank) { return std::string("Bank ") + bank_digit(bank); }

// Banks 0 to 9 hang one row lower each; the later ones are held up so that
// their windows stay on the screen.
int bank_window_top(int bank) {
  if (bank <= 9) return 5 + bank;
  if (bank == 10) return 12;
  return 13;
}

int bank_key(int bank) { return bank == 0 ? bank_zero_key : bank_key_base + bank; }

std::string bit_help(int bank, int bit) {
  const char digit = static_cast<char>('0' + bit);
  if (bank == 0) return cp437("Texteingabe für Bank 0 Bit ") + digit;
  return std::string("Texteingabe Bank ") + bank_digit(bank) + " Bit " + digit;
}

void add_bank(Menu& menu, const MenuFrame& frame, int bank) {
  const std::string label = bank_label(bank);
  menu_add_item(menu, label, bank + 1, 6, bank_key(bank), "Texteingabe " + label);
  menu_add_window(menu, bank_left, bank_window_top(bank), help_row, MenuOrientation::vertical, frame, menu_colours,
                  label);
  menu_window_mode(menu, false, true, false);
  menu_window_width(menu, bank_width);
  for (int bit = 0; bit < bits_per_bank; ++bit) {
    const std::string bit_label = std::string("Bit ") + static_cast<char>('0' + bit);
    menu_add_item(menu, bit_label, bit + 1, 5, slot_number(bank, bit), bit_help(bank, bit));
  }
  menu_end_window(menu);
}

// Bank 0 is added last, so the adding order (Home, End, the first
// highlight) starts at bank 1 while Up and Down follow the rows.
MenuHandle build_menu() {
  const MenuFrame frame = menu_frame();
  MenuHandle menu = menu_new();
  menu_add_window(*menu, top_left, top_top, help_row, MenuOrientation::vertical, frame, menu_colours,
                  "   TASTELMER TEXTEINGABE  ");
  menu_window_mode(*menu, false, true, false);
  for (int bank = 1; bank <= 15; ++bank) add_bank(*menu, frame, bank);
  menu_add_item(*menu, "Copy Bit x-> Bit y", 17, 2, key_copy, "Text von Speicherplatz kopieren");
  menu_add_item(*menu, "Hilfe", 18, 1, key_help, "Hilfsbildschirm anzeigen");
  menu_add_item(*menu, "Write File & Exit to DOS", 19, 1, key_exit,
                "File TASTEL.TXT abspeichern und Programm verlassen.");
  add_bank(*menu, frame, 0);
  menu_end_window(*menu);
  menu_reset(*menu);
  return menu;
}

std::string save_failure_reason(int error) {
  switch (error) {
    case save_refusal::changed_on_disk: return cp437("TASTEL.TXT wurde inzwischen geändert");
    case save_refusal::not_read: return "TASTEL.TXT konnte beim Start nicht gelesen werden";
    case EPERM: return cp437("TASTEL.TXT ist schreibgeschützt");
    case EISDIR: return "TASTEL.TXT ist ein Verzeichnis";
    case EINVAL: return cp437("TASTEL.TXT ist keine gewöhnliche Datei");
    case ELOOP: return cp437("die Verweise von TASTEL.TXT führen im Kreis");
    case ENOENT:
    case ENOTDIR: return "das Verzeichnis ist nicht mehr vorhanden";
  }
  if (const auto reason = error_reason(error)) return cp437(*reason);
  return "Systemfehler " + std::to_string(error);
}

constexpr int dialog_width = 70;

// A path in the dialog's width: its end, where it is longer.
std::string path_for_dialog(const std::filesystem::path& path) {
  const std::string shown = cp437(path.string());
  if (shown.size() <= dialog_width) return shown;
  return "..." + shown.substr(shown.size() - (dialog_width - 3));
}

// Where the changed texts went, for the two rows under the advice.
struct RecoveryNote {
  std::string first, second;
};

std::optional<RecoveryNote> keep_changed_texts() {
  if (!texts_changed()) return std::nullopt;
  std::filesystem::path written;
  if (const int error = save_recovery_file(written))
    return RecoveryNote{"Die Texte konnten nicht gesichert werden:", save_failure_reason(error) + "."};
  return RecoveryNote{"Die Texte sind auch gesichert in", path_for_dialog(written)};
}

// The texts stay in memory, so the user can remove the cause and choose the
// exit item again, or leave and find them in the recovery file; Ctrl-C
// still leaves without saving.
void show_save_failure(int error) {
  const std::optional<RecoveryNote> recovery = keep_changed_texts();
  clear_screen();
  set_colour(colour::light_red);
  move_cursor(10, 9);
  put_text("Fehler beim Speichern von TASTEL.TXT!");
  set_colour(colour::light_grey);
  move_cursor(10, 11);
  put_text("Grund: " + save_failure_reason(error) + ".");
  move_cursor(10, 13);
  put_text("Alle Texte sind noch im Speicher. Bitte die Ursache beheben");
  move_cursor(10, 14);
  put_text(cp437("und danach erneut \"Write File & Exit to DOS\" wählen."));
  int row = 16;
  if (recovery) {
    move_cursor(10, row++);
    put_text(recovery->first);
    move_cursor(10, row++);
    put_text(recovery->second);
    ++row;
  }
  move_cursor(10, row);
  put_text("Weiter mit einer beliebigen Taste ...");
  wait_for_any_key();
  clear_screen();
}

// With no menu to choose from, the only safe way on is to keep the texts.
void show_menu_failure() {
  clear_screen();
  set_colour(colour::light_red);
  move_cursor(10, 9);
  put_text(cp437("Zu wenig Speicher für das Menü!"));
  set_colour(colour::light_grey);
  move_cursor(10, 11);
  put_text("Die Texte werden gespeichert und das Programm beendet.");
  move_cursor(10, 13);
  put_text("Weiter mit einer beliebigen Taste ...");
  wait_for_any_key();
  clear_screen();
}

// True when the texts are saved; otherwise the user has been told why.
bool save_for_exit() {
  const int error = save_text_file();
  if (error == 0) return true;
  show_save_failure(error);
  return false;
}

void run_menu_loop(Menu& menu) {
  for (;;) {
    const int menu_key = menu_choose(menu).key;
    menu_erase(menu, false);
    if (!act_on_menu_key(menu_key)) return;
  }
}

// A dropped connection, a termination or Ctrl-Break must not take the
// edits with it; the text file itself stays as it was.
bool is_stop(int code) {
  return code == error_code::ctrl_break || code == 128 + SIGHUP || code == 128 + SIGTERM;
}

// The line shown below the restored screen: where the texts are now.
std::string recovery_report() {
  std::filesystem::path written;
  const int error = save_recovery_file(written);
  if (error != 0)
    return "Die Texte konnten nicht gesichert werden: " + cp437_to_utf8(save_failure_reason(error)) + ".";
  return "Die Texte sind gesichert in " + visible_text(written.string()) + ".";
}

void run_menu_loop_keeping_texts_on_stop(Menu& menu) {
  try {
    run_menu_loop(menu);
  } catch (const ProgramExit& stop) {
    if (!is_stop(stop.code()) || !texts_changed()) throw;
    throw ProgramExit(stop.code(), recovery_report());
  }
}
}  // namespace

bool act_on_menu_key(int menu_key) {
  if (menu_key >= 1 && menu_key <= text_slots) {
    const int current_slot = menu_key;
    edit_text(current_slot);
    clear_screen();
  } else if (menu_key == key_copy) {
    copy_dialog();
  } else if (menu_key == key_help) {
    show_help();
  } else if (menu_key == 0) {
    show_menu_failure();
    return !save_for_exit();
  } else if (menu_key == key_exit) {
    return !save_for_exit();
  }
  return true;
}

void silbe_main() {
  remove_stale_save_files();
  clear_screen();
  MenuHandle menu = build_menu();
  detect_mouse(*menu);
  show_pointer();
  menu_enable_mouse(*menu);
  blank_texts();
  load_text_file();
  set_crash_rescue(rescue_texts_on_crash);
  run_menu_loop_keeping_texts_on_stop(*menu);
  // A stop that came in while the texts were saved ends the program now,
  // with its own code.
  check_stop_request();
}
