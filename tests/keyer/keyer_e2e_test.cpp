/*
 * Runs the built keyer program as a user would, each test in a work folder of its own, and
 * compares exit status, both output streams and the files left behind. Expected images and text
 * files come from the same conversion helpers the unit tests use, so what is tested here is the
 * program around them: options, permissions, links, pipes, terminal width and failing system
 * calls. These tests need outside tools, among them setpriv, strace, srec_cat and tmux. Listing
 * the folder at the end of a test shows that no temporary or half-written file stays.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "keyer_run.h"
#include "program_run.h"
#include "slot_texts.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

std::string keyer_binary() { return (program_dir() / "keyer").string(); }

// As a user without privileges: file permissions hold also when the tests
// run as root.
std::vector<std::string> unprivileged(std::vector<std::string> argv) {
  // The supplementary groups are dropped too, as they could still grant access. The "--" ends
  // setpriv's own options, so those of the keyer command reach keyer.
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  return argv;
}

TEST(KeyerProgram, ConvertsDecodesAndEndsWithTheDocumentedCodes) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{1, "CQ CQ DE DL1ABC"}, {128, "EE"}})));
  Finished run = run_binary(dir.path(), {keyer_binary(), "convert", "--long-gaps", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  run = run_binary(dir.path(), {keyer_binary(), "decode"});
  EXPECT_EQ(run.status, 0);
  // The decoded text goes to standard output byte for byte as the original file, while the note on
  // the letter gap goes to standard error, so a redirected output stays a valid text file.
  EXPECT_EQ(run.out, read_file(dir / "tastel.txt"));
  EXPECT_EQ(run.err, "tastel.dat: letter gap 4 units (convert with --long-gaps)\n");
  EXPECT_EQ(run_binary(dir.path(), {keyer_binary(), "--version"}).out, "keyer 1.0.0\n");
  // A wrong command line ends with 2, a file that cannot be used with 1.
  run = run_binary(dir.path(), {keyer_binary(), "decode", "--bogus"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--bogus"), std::string::npos) << run.err;
  EXPECT_EQ(run_binary(dir.path(), {keyer_binary(), "info", "missing.dat"}).status, 1);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "tastel.txt"}));
}

TEST(KeyerProgram, AFullStandardOutputIsAnError) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{1, "E"}})));
  // Every write to /dev/full fails for lack of space. With buffered output that may show only at
  // the final flush, so a program that ignores the flush would end with 0.
  const Finished run = run_binary(dir.path(), {keyer_binary(), "export"}, "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: standard output cannot be written\n");
}

TEST(KeyerProgram, FilesTheUserMayNotReadOrWrite) {
  WorkDir dir(false);
  // The other user may create files in this folder, so in the cases below only the unreadable
  // input can be the cause of the error.
  fs::permissions(dir.path(), fs::perms::all);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{1, "E"}})));
  write_file(dir / "tastel.dat", image_string(convert_texts(texts_with({{1, "E"}}), false).image));
  // The permissions go last, after the contents are written.
  fs::permissions(dir / "tastel.txt", fs::perms::none);
  fs::permissions(dir / "tastel.dat", fs::perms::none);
  const std::string denied = ": Permission denied\n";
  struct DeniedCase {
    std::vector<std::string> arguments;
    std::string error;
  };
  const DeniedCase cases[] = {
      {{"convert", "-o", "new.dat"}, "keyer: tastel.txt" + denied},
      {{"export"}, "keyer: tastel.txt" + denied},
      {{"decode"}, "keyer: tastel.dat" + denied},
      {{"info"}, "keyer: tastel.dat" + denied},
      {{"wav", "-o", "new.wav", "0", "0"}, "keyer: tastel.dat" + denied},
  };
  for (const DeniedCase& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::vector<std::string> argv{keyer_binary()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const Finished run = run_binary(dir.path(), unprivileged(argv));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.error);
  }
  // A directory the user may not write to: nothing is left behind.
  const fs::path closed = dir / "closed";
  fs::create_directory(closed);
  // Mode 0755: the other user may enter and list the folder but create nothing in it.
  fs::permissions(closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  write_file(dir / "lines.txt", "CQ\n");
  // The input is made readable whatever the umask, so the error can only come from the output.
  fs::permissions(dir / "lines.txt", fs::perms::owner_read | fs::perms::others_read);
  const Finished run = run_binary(dir.path(), unprivileged({keyer_binary(), "import", "lines.txt", "-o", "closed/t.txt"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: closed/t.txt: cannot be written: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(closed));
  // Also shows that the denied convert and wav runs above left no new.dat or new.wav.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"closed", "lines.txt", "tastel.dat", "tastel.txt"}));
}

TEST(KeyerProgram, AnOutputThroughALinkReplacesItsTarget) {
  WorkDir dir(false);
  write_file(dir / "tastel.txt", text_file_bytes(texts_with({{2, "T"}})));
  // The old content is all 0xFF, so a target left untouched cannot pass for the converted image.
  write_file(dir / "real.dat", std::string(65536, '\xFF'));
  fs::create_symlink("real.dat", dir / "link.dat");
  EXPECT_EQ(run_binary(dir.path(), {keyer_binary(), "convert", "-q", "-o", "link.dat"}).status, 0);
  // A rename onto the link's own name would put a plain file in its place and leave real.dat as it
  // was.
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(read_file(dir / "real.dat"), image_string(convert_texts(texts_with({{2, "T"}}), false).image));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.dat", "real.dat", "tastel.txt"}));
}

// "-" is standard input and output for every command; a named "-" file is
// never made.
TEST(KeyerProgram, PipesInAndOut) {
  WorkDir dir(false);
  const SlotTexts texts = texts_with({{1, "CQ CQ DE DL1ABC"}, {77, "PSE"}});
  write_file(dir / "tastel.txt", text_file_bytes(texts));
  const std::string image = image_string(convert_texts(texts, false).image);
  const std::string k = keyer_binary();
  // The status of a pipeline is that of its last command; a failure further left shows only
  // through the output or the error text.
  auto shell = [&](const std::string& line) { return run_binary(dir.path(), {"sh", "-c", line}); };
  Finished run = shell(k + " convert -o - | " + k + " info - | head -n 2");
  EXPECT_EQ(run.out, "standard input\n  size        65536 bytes, right for a 27C512\n") << run.err;
  EXPECT_EQ(lines_of(run.err).size(), 129u) << "the table goes to standard error beside the image";
  // The first "-" belongs to -o, the second is the input.
  run = shell(k + " convert -q -o - - < tastel.txt > piped.dat");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir / "piped.dat"), image);
  // No option tells diff the format, so it has to recognise the Intel HEX text itself and find the
  // same bytes as in the binary file.
  run = shell(k + " convert -q -o - --output-format ihex | " + k + " diff piped.dat -");
  EXPECT_EQ(run.status, 0) << run.err;
  // The checksum is taken from the third line of info, behind a label 14 columns wide, so no value
  // is fixed here.
  EXPECT_EQ(run.out, "piped.dat and standard input are the same: 65536 bytes, CRC-32 " +
                         lines_of(shell(k + " info piped.dat").out).at(2).substr(14) + "\n");
  // The same for Motorola S-records, this time made by another program.
  run = shell("srec_cat piped.dat -binary -o - -motorola | " + k + " decode - -o -");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, text_file_bytes(texts));
  EXPECT_EQ(run.err, "standard input: letter gap 3 units (convert without --long-gaps)\n");
  // Slots 1 and 77 are far apart, so the round trip holds only if the empty slots between them
  // survive the export.
  run = shell(k + " export - < tastel.txt | " + k + " import - -o -");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, text_file_bytes(texts));
  run = shell("head -c 100 piped.dat | " + k + " diff piped.dat -");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines_of(run.out).at(0), "standard input: 100 bytes, not 65536; the 65436 missing bytes are read as erased "
                                     "(0xFF)");
  // One standard input cannot supply two images, so this counts as a wrong command line.
  EXPECT_EQ(shell(k + " diff - - < piped.dat").status, 2);
  // A WAV header holds sizes, and a pipe cannot be rewound to fill them in later; the byte
  // comparison with the named file covers the header too.
  run = shell(k + " wav -o named.wav 9 4 piped.dat && " + k + " wav -o - 9 4 - < piped.dat | cmp - named.wav");
  EXPECT_EQ(run.status, 0) << "a WAV on standard output: " << run.out << run.err;
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"named.wav", "piped.dat", "tastel.txt"}));
}

TEST(KeyerProgram, InfoFitsTheTextsToTheTerminal) {
  WorkDir dir(false);
  // 100 dots of four units each end at 5 + 400 = 405, the number expected in the row below.
  write_file(dir / "tastel.dat", image_string(convert_texts(texts_with({{1, std::string(100, 'E')}}), false).image));
  const fs::path script = dir / "info.sh";
  // With exec, keyer takes the place of the shell, so the session sees its exit status directly.
  write_file(script, "#!/bin/sh\nexec " + keyer_binary() + " info\n");
  fs::permissions(script, fs::perms::owner_all);
  TmuxSession session(script.string(), dir.path(), {}, 60, 25);
  // The screen is captured only after the program has ended; otherwise the table could still be
  // incomplete.
  ASSERT_EQ(session.wait_exit(10), 0) << session.failure_screen();
  const std::string screen = session.capture();
  // 34 columns before the text leave 26: 25 characters and the ellipsis.
  EXPECT_NE(screen.find("   0    0     1    405    56.3 s  " + std::string(25, 'E') + "\u2026\n"), std::string::npos)
      << screen;
}

// keyer run under strace, the calls that touch one path traced (and one of
// them failing with EIO where inject names it), the trace kept in "trace".
Finished traced_keyer(const WorkDir& dir, const fs::path& traced, const std::string& calls, const std::string& inject,
                      const std::vector<std::string>& arguments) {
  // The leak check of a sanitizer build cannot run under ptrace.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The caller's sanitizer options are kept, and the added one stands last so that it overrides an
  // earlier setting. The trace goes to a file because strace would otherwise write into the
  // standard error that the tests compare with keyer's messages.
  std::vector<std::string> argv{"env", std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0",
                                "strace", "-f", "-qq", "-o", (dir / "trace").string(), "-P", traced.string(),
                                "-e", "trace=" + calls};
  // An empty inject only records the calls and lets them all through.
  if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject + ":error=EIO"});
  argv.push_back(keyer_binary());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_binary(dir.path(), argv);
}

// A failed read is no short file, and a failed sync of the output's folder
// after the rename is a failed write.
TEST(KeyerProgram, AFailedReadOrFolderSyncIsReportedAsWhatItIs) {
  const struct {
    const char* call;
    bool on_folder;
    const char* message;
  } cases[] = {
      {"read", false, "keyer: tastel.txt: cannot be read: Input/output error\n"},
      {"fsync", true, "keyer: tastel.dat: cannot be written: Input/output error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    WorkDir dir(false);
    write_file(dir / "tastel.txt", text_file_bytes(texts_with({{1, "CQ"}})));
    // The path filter keeps the failure narrow: reads of shared libraries still work, and syncing
    // the output file itself is not touched when the folder is traced.
    const fs::path traced = c.on_folder ? dir.path() : dir / "tastel.txt";
    const Finished run = traced_keyer(dir, traced, c.call, c.call, {"convert", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
  }
}

// The temporary file is the caller's alone from its creation, whatever the
// umask; and a killed run's leftover beside the output goes at the next write.
TEST(KeyerProgram, TheTemporaryFileIsCreated0600AndAKilledRunsLeftoverGoes) {
  WorkDir dir(false);
  write_file(dir / "lines.txt", "CQ\n");
  // The leftover has the form of a temporary name for this output: a dot, the output's name, a
  // number and ".tmp".
  write_file(dir / ".my-texts.txt.615.tmp", "HALB");
  const Finished run = traced_keyer(dir, dir.path(), "openat", "", {"import", "lines.txt", "-o", "my-texts.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The trace is strace's own output, so it belongs in the list; the leftover and the new
  // temporary file do not.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"lines.txt", "my-texts.txt", "trace"}));
  const std::string trace = read_file(dir / "trace");
  const std::size_t created = trace.find("O_CREAT|O_EXCL");
  ASSERT_NE(created, std::string::npos) << trace;
  // The mode is the last argument, so it is the four characters before the closing bracket, as in
  // "O_CREAT|O_EXCL, 0600)". strace shows the mode the program asked for, before the umask is
  // applied, so the result does not depend on the umask of the test run.
  EXPECT_EQ(trace.substr(trace.find(')', created) - 4, 4), "0600") << trace;
}

}  // namespace
