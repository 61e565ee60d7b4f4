// Runs a real program binary without a terminal, standard input at end of
// file, and keeps what it wrote, for the end-to-end tests of command lines.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct Finished {
  int status;  // the exit code, 128 + a signal, or -1 after the time limit
  std::string out;
  std::string err;
};

// Runs argv in dir with its output in files of a directory of its own (or
// standard output into stdout_path, left unread); a run that has not ended
// after 30 s is killed, with that said in err.
Finished run_binary(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                    const std::string& stdout_path = "");
