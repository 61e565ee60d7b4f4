// The keyer command-line tool: subcommands for the EPROM image and the text
// file of the keyer suite.
#pragma once

#include <ostream>

// Parses the command line, runs the command and gives the exit code: 0, 1
// for bad data (and for images that differ), 2 for bad usage. `width` is the
// width of the terminal the output goes to (80 when it is none),
// `status_width` that of the terminal standard error goes to (0 when it is
// none: no status line).
int run_keyer(int argc, const char* const* argv, std::ostream& out, std::ostream& err, int width = 80,
              int status_width = 0);
