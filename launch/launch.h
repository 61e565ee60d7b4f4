// The start of SILBE, TASTEL and DATPLAY. They take no arguments but
// --help and --version, which are answered before the terminal back end is
// made, so neither touches the terminal (both work without one).
#pragma once

#include <optional>
#include <ostream>

// What --help shows: a summary line, then the options, then the details
// (files, keys, exit codes); and the line that answers a file named on the
// command line: the files the program always works on, and which keyer
// command takes other ones.
struct ProgramHelp {
  const char* name;
  const char* summary;
  const char* details;
  const char* fixed_files;
};

// The exit code when the command line has been answered: 0 after --help or
// --version (written to out), 2 after anything else (one usage line on
// err, and the fixed files after an argument that is no option). Nothing
// when the program is to start.
std::optional<int> answer_command_line(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out,
                                       std::ostream& err);

// The whole of a program's main: the command line, then the body on the
// terminal back end.
int launch_program(int argc, const char* const* argv, const ProgramHelp& help, void (*body)());
