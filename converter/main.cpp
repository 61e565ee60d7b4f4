/*
 * Starts the converter by handing the command line, the help text and tastel_main to
 * launch_program, whose result becomes the exit status.
 */
#include "launch.h"
#include "tastel.h"

namespace {
// The 89 seconds named below are the sum of the fixed waits in tastel.cpp: 128 texts x 500 ms, 16
// banks x 1500 ms and 1000 ms after reading. Whoever changes one of those waits must change this
// text too.
constexpr ProgramHelp help{
    "tastel",
    "tastel - turn the keyer's 128 texts into the 65536-byte image for its 27C512 EPROM",
    R"(A full-screen program with German screens; it needs a terminal of at least
80x25. It shows an intro screen, asks for the letter gap, shows every text
and one screen for each of the 16 banks x 8 bits while it converts. A run
takes 89 seconds of fixed waits; keyer convert does the same at once.

Files of the current directory:
  tastel.txt   read: 128 texts, one line each, lines ended by a carriage
               return (as SILBE writes them)
  tastel.dat   written: the image, replaced only once it is complete

Keys:
  any key      leaves the intro screen
  J            at the question: letter gap of 4 units instead of 3; any
               other key keeps 3
  Ctrl-C       ends at once; an earlier tastel.dat stays as it was

Exit status:
  0    the image was written         1    no usable terminal
  2    bad usage                     100  tastel.txt has fewer than 128 lines
  101  the image could not be written (disk full, file size limit)
  103  tastel.txt cannot be opened   105  tastel.dat may not be replaced
  129, 143  ended by SIGHUP, SIGTERM 255  ended by Ctrl-C
Errors print "Runtime error NNN at WHERE." after the screen and end with NNN.

See tastel(1) and keyer(1).)",
    "tastel always converts tastel.txt in the current folder; see keyer convert"};
}  // namespace

// tastel_main takes no parameters, so no argument can choose another file or preset the letter
// gap.
int main(int argc, char** argv) { return launch_program(argc, argv, help, tastel_main); }
