/*
 * Calls answer_command_line inside the test process, with a made-up program description and string
 * streams in place of the real output. The helper answer builds the argument array, makes the call
 * and packs status and both texts into one value. A status means that the command line has been
 * dealt with and the process should end with it; no status means that the program itself is to
 * start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "launch.h"
#include "version.h"

namespace {
constexpr ProgramHelp demo_help{"demo", "demo - a program of the suite", "Files: none.\nExit status: 0.",
                                "demo always works on demo.txt"};

struct Answer {
  // Empty when the program is to start, which is not the same as a status of 0.
  std::optional<int> status;
  std::string out;
  std::string err;
};

// With out_stream given, the output goes there and the out member of the result stays empty.
Answer answer(const std::vector<std::string>& arguments, std::ostream* out_stream = nullptr) {
  std::vector<const char*> argv{"demo"};
  // The pointers refer to the caller's strings, which outlive the call.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<int> status =
      answer_command_line(static_cast<int>(argv.size()), argv.data(), demo_help, out_stream ? *out_stream : out, err);
  return {status, out.str(), err.str()};
}

std::string usage(const std::string& problem) {
  return "demo: " + problem + "; usage: demo [--help | --version]\n";
}

TEST(CommandLine, NoArgumentsStartsTheProgram) {
  const Answer started = answer({});
  EXPECT_FALSE(started.status);
  // Joining the two texts checks in one step that neither stream got anything.
  EXPECT_EQ(started.out + started.err, "");
}

TEST(CommandLine, HelpShowsTheSummaryTheOptionsAndTheDetails) {
  for (const std::string flag : {"--help", "-h"}) {
    const Answer help = answer({flag});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match only at the very beginning, so this is a test for a prefix.
    EXPECT_EQ(help.out.rfind("demo - a program of the suite\nUsage: demo [OPTIONS]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    // The details in demo_help have no line feed at their end; the answer has to add it.
    EXPECT_NE(help.out.find("Files: none.\nExit status: 0.\n"), std::string::npos) << help.out;
  }
}

TEST(CommandLine, VersionIsTheSuitesVersion) {
  const Answer version = answer({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("demo ") + suite_version + "\n");
  EXPECT_EQ(version.err, "");
}

// An argument that is no option, most likely a file, is also answered with
// the files the program always works on.
TEST(CommandLine, AnythingElseIsOneUsageLineAndExitCode2) {
  const std::string fixed_files = "demo always works on demo.txt\n";
  // Only the first unknown argument is named, as the cases with two arguments show. The leading
  // dash decides about the second line: "-x" gets none, while an empty argument counts as a file
  // name and gets it.
  const struct {
    std::vector<std::string> arguments;
    std::string problem;
    std::string after;
  } cases[] = {
      {{"tastel.txt"}, "unknown argument 'tastel.txt'", fixed_files},
      {{"../texts/mine.txt", "-x"}, "unknown argument '../texts/mine.txt'", fixed_files},
      {{"--bogus"}, "unknown argument '--bogus'", ""},
      {{"-x", "y"}, "unknown argument '-x'", ""},
      {{""}, "unknown argument ''", fixed_files},
      {{"\x1b]0;X\a"}, "unknown argument '\\e]0;X\\a'", fixed_files},
  };
  for (const auto& refused : cases) {
    const Answer answered = answer(refused.arguments);
    EXPECT_EQ(answered.status, 2) << refused.problem;
    EXPECT_EQ(answered.out, "");
    EXPECT_EQ(answered.err, usage(refused.problem) + refused.after);
  }
  // A value CLI11 itself refuses: its reason, still on the one line.
  const Answer with_value = answer({"--version=x"});
  EXPECT_EQ(with_value.status, 2);
  EXPECT_EQ(with_value.out, "");
  // The reason in the middle is worded by the library, so only the beginning, the end and the
  // number of lines are fixed here.
  EXPECT_TRUE(with_value.err.starts_with("demo: ")) << with_value.err;
  EXPECT_TRUE(with_value.err.ends_with("; usage: demo [--help | --version]\n")) << with_value.err;
  // The text ends with a line feed, so a count of one rules out a line break inside the reason.
  EXPECT_EQ(std::count(with_value.err.begin(), with_value.err.end(), '\n'), 1) << with_value.err;
}

TEST(CommandLine, HelpThatCannotBeWrittenIsNoSuccess) {
  std::ostringstream broken;
  // With badbit set, every write to the stream fails, which stands for an output that cannot be
  // written without needing a device.
  broken.setstate(std::ios::badbit);
  const Answer help = answer({"--help"}, &broken);
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, "demo: standard output cannot be written\n");
}
}  // namespace
