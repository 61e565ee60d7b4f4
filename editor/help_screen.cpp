/*
 * Shows the editor's help page and holds it until a key is pressed. The menu loop gets here
 * through act_on_menu_key, which then returns true, so the menu comes up again with the texts
 * untouched.
 */
#include "help_screen.h"

#include <array>

#include "console.h"
#include "page_box.h"

namespace {
// Each entry pairs a screen row with its text. The array size must follow the number of entries: a
// larger one would add empty entries for row 0.
constexpr std::array<PageLine, 15> help_lines{{
    {4, " Texteditor für die        *** SILBE *** Speichermorsetaste        "},
    {7, " Dieses Programm dient zur Eingabe von Text für eine Speichermorse-"},
    {8, " taste. Es erzeugt das Datenfile  TASTEL.TXT  als  Eingabe für das "},
    {9, " Programm  TASTEL.EXE, welches aus dem Textfile Binärdaten für das "},
    {10, " EPROM der Speichertaste erzeugt.  Liegt bereits  auf dem Pfad aus "},
    {11, " dem dieses Programm  aufgerufen  worden  ist ein Textfile vor, so "},
    {12, " wird dieses eingelesen und kann editiert werden.                  "},
    {13, " Mit der Taste  <EINFG>  kann zwischen  Einfügen und Überschreiben "},
    {14, " gewechselt werden. Es sind nur diejenigen Zeichen bei der Eingabe "},
    {15, " zulässig, die das Programm TASTEL.EXE erkennt.                    "},
    {16, " Mit der Copy-Funktion  können  Speicherinhalte kopiert werden und "},
    {17, " dann anschliessend editiert werden.                               "},
    {18, " Gegen SASE ist das Schaltbild für den Speicher zu erhalten bei:   "},
    {20, " Der Herausgeber dieses Programms, Anschrift siehe Begleitheft.    "},
    {22, " weiter mit <RETURN>  "},
}};

}  // namespace

void show_help() {
  show_page(colour::green, help_lines);
  wait_for_any_key();
  // The page is wiped here because the caller goes straight back to the menu.
  clear_screen();
}
