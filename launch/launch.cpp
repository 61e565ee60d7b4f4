#include "launch.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "console.h"
#include "file_size_signal.h"
#include "terminal.h"
#include "version.h"
#include "visible_text.h"

namespace {
constexpr int unwritable_output = 1;
constexpr int bad_usage = 2;

// Help piped into a full disk or a closed pipe must not end as a success.
int written(const ProgramHelp& help, std::ostream& out, std::ostream& err, int code) {
  out.flush();
  if (out) return code;
  err << help.name << ": standard output cannot be written\n";
  return unwritable_output;
}

// Anything but an option is most likely the name of a file to work on.
bool is_option(const std::string& argument) { return argument.starts_with('-'); }

std::string usage_line(const ProgramHelp& help, const std::string& problem) {
  const std::string name = help.name;
  return name + ": " + problem + "; usage: " + name + " [--help | --version]\n";
}
}  // namespace

std::optional<int> answer_command_line(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out,
                                       std::ostream& err) {
  CLI::App app(help.summary, help.name);
  app.set_version_flag("--version", std::string(help.name) + " " + suite_version);
  app.footer(help.details);
  // Extras are named in the usage line rather than in CLI11's own words.
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& answered) {
    return written(help, out, err, app.exit(answered, out, err));
  } catch (const CLI::ParseError& refused) {
    err << usage_line(help, visible_text(refused.what()));
    return bad_usage;
  }
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
    err << usage_line(help, "unknown argument '" + visible_text(extras.front()) + "'");
    if (!is_option(extras.front())) err << help.fixed_files << '\n';
    return bad_usage;
  }
  return std::nullopt;
}

int launch_program(int argc, const char* const* argv, const ProgramHelp& help, void (*body)()) {
  ignore_file_size_signal();
  if (const std::optional<int> answered = answer_command_line(argc, argv, help, std::cout, std::cerr)) return *answered;
  TerminalBackend backend;
  return run_program(backend, body);
}
