/*
 * Starts the text editor by handing the command line, the help text and silbe_main to
 * launch_program, whose result becomes the exit status.
 */
#include "launch.h"
#include "silbe.h"

namespace {
// Nothing checks this text against the code, so it must be changed along with it: the 10 x 50 grid
// and the accepted characters come from text_entry.cpp, the recovery file names from
// text_store.cpp, where numbering stops at .save.999. The codes 129 and 143 are 128 plus the
// signal number, 1 for SIGHUP and 15 for SIGTERM.
constexpr ProgramHelp help{
    "silbe",
    "silbe - edit the 128 texts of a Morse memory keyer's EPROM (16 banks x 8 bits)",
    R"(A full-screen editor with German screens; it needs a terminal of at least
80x25. A menu of banks and bits leads to a text entry screen of 10 rows of
50 characters for each text; texts can be copied from slot to slot.

Files of the current directory:
  tastel.txt       read at the start (128 blank texts when it is missing),
                   written whole by "Write File & Exit to DOS"; never over
                   a file written meanwhile or one that could not be read
  tastel.txt.save  changed texts, when SIGHUP, SIGTERM, Ctrl-C or a crash
                   ends the program or a save fails (.save.1, .save.2, ...
                   beside an older one; in ~/.local/state/keyer where the
                   folder takes no new file); see silbe(1) to restore it

Keys:
  menu         Up, Down, Enter, Esc, or an item's highlighted character:
               0-9 and A-F open a bank, then 0-7 opens the text of that bit;
               o copy, H help, W write tastel.txt and exit
  text entry   letters A-Z a-z, digits, space and = ? / . , - (the only
               characters the keyer knows); Insert switches between insert
               and overwrite; Backspace; cursor keys, Home, End; Enter
               goes back to the menu
  Ctrl-C       ends at once without saving tastel.txt

Exit status:
  0    the texts were saved          1    no usable terminal
  2    bad usage                     100  tastel.txt has fewer than 128 lines
  129  ended by SIGHUP, 143 by SIGTERM   255  ended by Ctrl-C
       (changed texts are in tastel.txt.save, as the last line says)
A failed read of tastel.txt prints "Runtime error NNN at load_text_file."
and ends with NNN, the system's error number.

See silbe(1) and keyer(1).)",
    "silbe always edits tastel.txt in the current folder; see keyer import and export"};
}  // namespace

// silbe_main takes no parameters and returns nothing: arguments cannot name another file, and a
// stop leaves it as a ProgramExit that carries the exit code and, for changed texts, the closing
// line.
int main(int argc, char** argv) { return launch_program(argc, argv, help, silbe_main); }
