// A command that cannot go on: the one line it leaves on standard error and
// the exit code it ends with.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "visible_text.h"

namespace exit_status {
inline constexpr int ok = 0;
inline constexpr int bad_data = 1;
inline constexpr int bad_usage = 2;
}  // namespace exit_status

class CommandError : public std::runtime_error {
 public:
  CommandError(int exit_code, const std::string& line) : std::runtime_error(line), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// "PATH: reason", the path quoted, exit 1 unless told otherwise.
[[noreturn]] inline void fail_on(const std::filesystem::path& path, const std::string& reason,
                                 int exit_code = exit_status::bad_data) {
  throw CommandError(exit_code, visible_text(path.string()) + ": " + reason);
}
