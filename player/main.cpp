/*
 * Hands the help texts and the body of the program to launch_program, whose result becomes the
 * exit status, since datplay_main itself returns nothing.
 */
#include "datplay.h"
#include "launch.h"

namespace {
// The numbers repeat what the code does: the step and limits of the unit length are constants in
// speed_setting.cpp and the bank range is tested in datplay.cpp, so they must change together. The
// raw string keeps its line breaks and blanks as typed, so the columns are aligned by hand.
constexpr ProgramHelp help{
    "datplay",
    "datplay - play any text of the keyer's EPROM image as Morse code",
    R"(A full-screen program with German screens; it needs a terminal of at least
80x25. First the unit length is set by ear while a test signal repeats,
then any bank and bit of the image is sounded as the keyer will send it,
at 2200 Hz on the ALSA default device (silently, with the same timing,
without one). keyer wav writes the same sound to a file.

Files of the current directory:
  tastel.dat   read: the 65536-byte image written by TASTEL or read back
               from an EPROM

Keys:
  + -          a unit 5 ms shorter or longer (5 to 100000 ms, from 130)
  0            ends the speed setting
  numbers      bank 0-15 (any other number ends the program), then bit
               0-7 (-1 goes back to the bank), each ended by Enter
  Ctrl-C       ends at once, also during a play

Exit status:
  0    ended at the bank question    1    no usable terminal
  2    bad usage                     100  the image ends before the bank
  103  tastel.dat cannot be opened   106  an answer was no number
  129, 143  ended by SIGHUP, SIGTERM 255  ended by Ctrl-C
Errors print "Runtime error NNN at WHERE." after the screen and end with NNN.

See datplay(1) and keyer(1).)",
    "datplay always plays tastel.dat in the current folder; see keyer play and wav"};
}  // namespace

int main(int argc, char** argv) { return launch_program(argc, argv, help, datplay_main); }
