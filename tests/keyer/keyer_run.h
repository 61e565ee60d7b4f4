// Runs the keyer's command line in process, as the program does, and keeps
// what it wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "keyer.h"

struct KeyerRun {
  int status;
  std::string out;
  std::string err;
};

inline KeyerRun keyer(const std::vector<std::string>& arguments, int width = 80) {
  std::vector<const char*> argv{"keyer"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_keyer(static_cast<int>(argv.size()), argv.data(), out, err, width);
  return {status, out.str(), err.str()};
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
