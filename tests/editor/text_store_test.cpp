/*
 * Checks how the 128 texts in memory travel to and from tastel.txt: what a load accepts, which
 * bytes a save writes, and what stays untouched when either fails. A test makes a WorkDir, puts a
 * file or another object there, fills or blanks the store, and calls load and save functions that
 * are given no path to read from. Failures come from real limits, permissions and special files,
 * some of them in a child process or as another user. The store remembers what it loaded or saved
 * last, so in the conflict tests the order of load, change on disk and save decides the result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console.h"
#include "file_size_signal.h"
#include "store_helpers.h"
#include "text_store.h"
#include "tmux_session.h"
#include "unprivileged.h"
#include "work_dir.h"

namespace {
using namespace std::string_literals;

// The last line gets its end too, because the loader takes a line as complete only with its
// carriage return.
std::string lines_of(const std::vector<std::string>& lines, const std::string& line_end = "\r") {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + line_end;
  return bytes;
}

std::string blank_lines(int count) { return std::string(static_cast<std::size_t>(count), '\r'); }

// The file a save of 128 blank texts writes.
const std::string blank_file = lines_of(std::vector<std::string>(text_slots, " "));

// A file of its 128 lines with some of them given, as slot -> line.
std::string file_with(const std::map<int, std::string>& lines, const std::string& blank = "") {
  // Slots must lie within 1 to 128, since they index the vector directly. By default the other
  // lines are empty, as a load may find them; a save writes them as one blank, so expected saves
  // pass " ".
  std::vector<std::string> all(text_slots, blank);
  for (const auto& [slot, line] : lines) all[slot - 1] = line;
  return lines_of(all);
}

struct LoadCase {
  const char* name;
  std::string file;                    // what tastel.txt holds before the load
  std::map<int, std::string> texts;    // slot -> its cells after the load; the others blank
  std::string saved;                   // what a save right after the load writes
};

TEST(TextStore, LoadThenSave) {
  std::string crlf_file, crlf_saved;
  std::map<int, std::string> crlf_texts;
  // Only the carriage return ends a line, so each line feed becomes the first cell of the next
  // text: slot 2 holds a line feed and L2. The last line feed follows the 128th carriage return
  // and is dropped, which makes the saved file one byte shorter than the loaded one.
  for (int slot = 1; slot <= text_slots; ++slot) {
    const std::string line = "L" + std::to_string(slot);
    crlf_file += line + "\r\n";
    crlf_texts[slot] = slot == 1 ? line : "\n" + line;
    crlf_saved += crlf_texts[slot] + "\r";
  }
  const std::string long_line = pattern_text(500, 'A');
  // 0x1A and NUL are among these bytes, and neither may end the line or the file: each byte has to
  // come back as a cell.
  const std::string control_bytes = "\n\t\x1a"s + '\0' + "\x07\x08\xff\x84";
  const LoadCase cases[] = {
      {"empty lines are blank texts", blank_lines(text_slots), {}, blank_file},
      {"lines in slot order", file_with({{1, "CQ CQ"}, {2, "DE"}, {128, "AR"}}), {{1, "CQ CQ"}, {2, "DE"}, {128, "AR"}},
       file_with({{1, "CQ CQ"}, {2, "DE"}, {128, "AR"}}, " ")},
      {"carriage return and line feed", crlf_file, crlf_texts, crlf_saved},
      {"lines after the 128th are ignored", file_with({{128, "LAST"}}) + "EXTRA\rMORE\r", {{128, "LAST"}},
       file_with({{128, "LAST"}}, " ")},
      {"bytes after the 128th carriage return", blank_lines(text_slots) + "\n\x1a junk", {}, blank_file},
      {"a line of 500 characters fills its text", file_with({{7, long_line}}), {{7, long_line}},
       file_with({{7, long_line}}, " ")},
      {"a line of 600 keeps its first 500, the next text untouched",
       file_with({{7, long_line + pattern_text(100, 'a')}, {9, "NEXT"}}), {{7, long_line}, {9, "NEXT"}},
       file_with({{7, long_line}, {9, "NEXT"}}, " ")},
      {"trailing blanks go, leading and inner stay", file_with({{3, "  A B  "}}), {{3, "  A B  "}},
       file_with({{3, "  A B"}}, " ")},
      {"a line of blanks saves as one blank", file_with({{3, "     "}}), {}, blank_file},
      {"control and national bytes are characters", file_with({{5, control_bytes + "  "}, {6, " \x07 "}}),
       {{5, control_bytes}, {6, " \x07"}}, file_with({{5, control_bytes}, {6, " \x07"}}, " ")},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory must stand before the load, and each case gets a new one, or the listing below
    // would count leftovers of the previous case.
    WorkDir dir;
    write_file(dir / "tastel.txt", c.file);
    blank_texts();
    load_text_file();
    for (int slot = 1; slot <= text_slots; ++slot) {
      const auto given = c.texts.find(slot);
      // Stops at the first wrong slot, since one misread line end would shift all texts after it.
      ASSERT_EQ(text_of(slot), padded(given == c.texts.end() ? "" : given->second)) << "slot " << slot;
    }
    ASSERT_EQ(save_text_file(), 0);
    EXPECT_EQ(read_file(dir / "tastel.txt"), c.saved);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
  }
}

TEST(TextStore, NoFileLeavesTheStoreAsItWas) {
  WorkDir dir;
  blank_texts();
  // A missing file is no error, and the load must not blank what is in memory.
  set_text(9, "KEEP");
  load_text_file();
  EXPECT_EQ(text_of(9), padded("KEEP"));
  blank_texts();
  load_text_file();
  ASSERT_EQ(save_text_file(), 0);
  EXPECT_EQ(read_file(dir / "tastel.txt"), blank_file);
  EXPECT_EQ(blank_file.size(), 256u);
}

TEST(TextStore, ShortFileEndsWithError100) {
  // The second file is cut after 128 of its 129 bytes: A, its carriage return and 126 more make
  // 127 lines. The third has a 128th line, but without its end it counts as missing.
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty file", ""},
      {"127 lines", file_with({{1, "A"}}).substr(0, 127 + 1)},
      {"last line without its carriage return", blank_lines(127) + "LAST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    write_file(dir / "tastel.txt", c.file);
    blank_texts();
    // The load ends the program by throwing ProgramExit. Coming back is a failure here, and the
    // exception must carry both the code and the text of the report.
    try {
      load_text_file();
      ADD_FAILURE() << "the load did not stop";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code(), error_code::read_past_end);
      EXPECT_EQ(exit.report(), "Runtime error 100 at load_text_file.");
    }
    EXPECT_EQ(read_file(dir / "tastel.txt"), c.file);
  }
}

TEST(TextStore, ReadOnlyFileIsLoaded) {
  WorkDir dir;
  write_file(dir / "tastel.txt", file_with({{2, "READ ONLY"}}));
  chmod((dir / "tastel.txt").c_str(), 0444);
  blank_texts();
  load_text_file();
  EXPECT_EQ(text_of(2), padded("READ ONLY"));
}

TEST(TextStore, DirectoryNamedLikeTheFile) {
  WorkDir dir;
  std::filesystem::create_directory(dir / "tastel.txt");
  blank_texts();
  // To the load a directory is no text file, so memory stays as it is. The save reports EISDIR and
  // must leave neither a renamed directory nor a helper file behind.
  set_text(1, "IN MEMORY");
  load_text_file();
  EXPECT_EQ(text_of(1), padded("IN MEMORY"));
  EXPECT_EQ(save_text_file(), EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "tastel.txt"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
  EXPECT_EQ(text_of(1), padded("IN MEMORY"));
}

TEST(TextStore, PipeNamedLikeTheFileIsNotRead) {
  WorkDir dir;
  ASSERT_EQ(mkfifo((dir / "tastel.txt").c_str(), 0644), 0);
  // Held open for both ends, so that neither side waits; what it holds
  // would fill slot 1 if the load read it.
  const int pipe = open((dir / "tastel.txt").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  const std::string lines = "PIPE" + blank_lines(text_slots);
  ASSERT_EQ(write(pipe, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  blank_texts();
  load_text_file();
  close(pipe);
  EXPECT_EQ(text_of(1), padded(""));
}

// Bytes the process has read so far, from the kernel's count.
long long bytes_read_so_far() {
  // rchar counts the bytes handed over by read calls, cached or not, so it measures what the load
  // asked for and not the disk traffic.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST(TextStore, LoadReadsNoFurtherThanItNeeds) {
  WorkDir dir;
  const std::string path = (dir / "tastel.txt").string();
  write_file(path, file_with({{1, "FIRST"}}));
  ASSERT_EQ(truncate(path.c_str(), 300LL << 20), 0);  // 300 MB of holes behind the lines
  blank_texts();
  const long long before = bytes_read_so_far();
  load_text_file();
  const long long read = bytes_read_so_far() - before;
  EXPECT_EQ(text_of(1), padded("FIRST"));
  // The lines take 133 bytes. The bound leaves room for a buffered read and for reading the
  // counter itself, but not for going on into the 300 MB.
  EXPECT_LT(read, 64 * 1024);
}

TEST(TextStore, HugeLineKeepsItsFirst500) {
  WorkDir dir;
  const std::string path = (dir / "tastel.txt").string();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const std::string head = pattern_text(600);
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const std::string rest = "\rSECOND" + blank_lines(text_slots - 1);
  ASSERT_EQ(pwrite(fd, rest.data(), rest.size(), 100LL << 20), static_cast<ssize_t>(rest.size()));
  close(fd);
  blank_texts();
  load_text_file();
  EXPECT_EQ(text_of(1), pattern_text(500));
  EXPECT_EQ(text_of(2), padded("SECOND"));
  for (int slot = 3; slot <= text_slots; ++slot) ASSERT_EQ(text_of(slot), padded("")) << slot;
}

TEST(TextStore, SaveWritesExactBytes) {
  WorkDir dir;
  blank_texts();
  for (int slot = 1; slot <= text_slots; ++slot) set_text(slot, pattern_text(500));
  ASSERT_EQ(save_text_file(), 0);
  // 128 lines of 500 cells and a carriage return: 128 * 501 = 64128.
  EXPECT_EQ(read_file(dir / "tastel.txt").size(), 64128u);

  blank_texts();
  // Only blanks at the end are cut. The E in cell 500 keeps the 499 before it, slot 11 comes out
  // like an untouched text, and the line feed in slot 12 counts as a character.
  set_text(10, std::string(499, ' ') + "E");
  set_text(11, " ");
  text_cell(12, 1) = '\n';
  ASSERT_EQ(save_text_file(), 0);
  EXPECT_EQ(read_file(dir / "tastel.txt"), file_with({{10, std::string(499, ' ') + "E"}, {12, "\n"}}, " "));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
}

TEST(TextStore, SaveKeepsThePermissionsOfTheFile) {
  WorkDir dir;
  write_file(dir / "tastel.txt", "old");
  // The save must take this mode over from the file it replaces, instead of giving the new file a
  // default one.
  chmod((dir / "tastel.txt").c_str(), 0640);
  blank_texts();
  ASSERT_EQ(save_text_file(), 0);
  struct stat status {};
  ASSERT_EQ(stat((dir / "tastel.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // Without an old file the mode follows the umask: 0666 without the bits of 0022 gives 0644.
  // Setting the mask makes the result independent of the environment, and the old one is put back
  // after the save.
  const mode_t mask = umask(0022);
  std::filesystem::remove(dir / "tastel.txt");
  ASSERT_EQ(save_text_file(), 0);
  umask(mask);
  ASSERT_EQ(stat((dir / "tastel.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// The store of every failing save: texts that a failure must not touch.
void fill_store_for_failure() {
  blank_texts();
  // Slots 1, 4, 7 up to 127 get 3, 12, 21 up to 381 characters. Their save would take 8469 bytes,
  // so a limit of 1000 is sure to stop it.
  for (int slot = 1; slot <= text_slots; slot += 3) set_text(slot, pattern_text(slot * 3));
}

const std::string old_file = "OLD TEXTS\r\n\x1a";

// A save in a forked child whose limits make it fail; gives its errno.
int save_in_child(int resource, rlim_t limit) {
  // Limits hold for the whole process, and an ordinary one cannot raise a lowered hard limit
  // again. In a child they vanish when it ends.
  const pid_t child = fork();
  if (child == 0) {
    // Beyond the size limit the kernel sends a signal that would end the child. With it ignored
    // the write fails with EFBIG, which the save can report.
    ignore_file_size_signal();  // as SILBE's start does
    const rlimit lowered{limit, limit};
    if (setrlimit(resource, &lowered) != 0) _exit(255);
    // _exit skips the exit handlers and unwritten buffers inherited from the test process. The
    // status keeps eight bits, enough for these errno values; 255 marks a limit that could not be
    // set.
    _exit(save_text_file());
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int lowest_free_descriptor() {
  // dup gives the lowest free number, and closing frees it again. As a limit on open files it
  // permits only lower numbers: with 0 to 4 open the result is 5, and the next open fails with
  // EMFILE.
  const int fd = dup(0);
  close(fd);
  return fd;
}

// The rename is only kept once the folder is synced: a failure there is a
// failed save (an EIO injected by strace on the folder's calls).
TEST(TextStoreFailedSave, TheFoldersSyncFails) {
  WorkDir dir;
  // -P narrows the injection to calls on the folder, so the sync of a file inside it still works.
  // Leak detection is off because it does not work under a tracer. strace ends with the status of
  // the program it ran, which is how EIO arrives below.
  const std::string command = "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 strace -f -qq -o /dev/null -P " +
                              dir.path().string() + " -e trace=fsync -e inject=fsync:error=EIO " +
                              (program_dir() / "silbe_save_headless").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EIO);
}

TEST(TextStoreFailedSave, WriteBeyondTheFileSizeLimit) {
  WorkDir dir;
  write_file(dir / "tastel.txt", old_file);
  fill_store_for_failure();
  const auto texts = all_texts();
  // The limit can strike after part of the texts is written, so the unfinished file must be gone
  // and the old one still complete.
  EXPECT_EQ(save_in_child(RLIMIT_FSIZE, 1000), EFBIG);
  EXPECT_EQ(read_file(dir / "tastel.txt"), old_file);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
  EXPECT_EQ(all_texts(), texts);
}

TEST(TextStoreFailedSave, NoFileCanBeCreated) {
  WorkDir dir;
  write_file(dir / "tastel.txt", old_file);
  fill_store_for_failure();
  EXPECT_EQ(save_in_child(RLIMIT_NOFILE, static_cast<rlim_t>(lowest_free_descriptor())), EMFILE);
  EXPECT_EQ(read_file(dir / "tastel.txt"), old_file);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
}

// A file without any write bit is protected, for root too.
TEST(TextStoreFailedSave, ProtectedFileIsNotReplaced) {
  WorkDir dir;
  write_file(dir / "tastel.txt", old_file);
  chmod((dir / "tastel.txt").c_str(), 0444);
  fill_store_for_failure();
  const auto texts = all_texts();
  // A rename needs write permission on the folder, not on the file, so the system alone would let
  // the replacement happen. The save has to refuse by the file's mode.
  EXPECT_EQ(save_text_file(), EPERM);
  EXPECT_EQ(read_file(dir / "tastel.txt"), old_file);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
  EXPECT_EQ(all_texts(), texts);
}

TEST(TextStoreFailedSave, NoFileCanBeCreatedInAFolderWithoutWritePermission) {
  WorkDir dir;
  chmod(dir.path().c_str(), 0555);
  fill_store_for_failure();
  // Root passes over permission bits, so the save runs as an ordinary user. 250 tells a failed
  // chdir from the expected EACCES.
  EXPECT_EQ(run_unprivileged([&] { return chdir(dir.path().c_str()) == 0 ? save_text_file() : 250; }), EACCES);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST(TextStore, ACapitalisedFileIsLoadedAndSavedUnderItsName) {
  WorkDir dir;
  write_file(dir / "TASTEL.TXT", file_with({{4, "VOM PC"}}));
  blank_texts();
  load_text_file();
  EXPECT_EQ(text_of(4), padded("VOM PC"));
  ASSERT_EQ(save_text_file(), 0);
  EXPECT_EQ(read_file(dir / "TASTEL.TXT"), file_with({{4, "VOM PC"}}, " "));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"TASTEL.TXT"});
}

// A read error is reported with the system's code in three digits.
TEST(TextStore, AReadErrorEndsWithTheSystemsCode) {
  WorkDir dir;
  blank_texts();
  // The link opens without error, but address 0 of the process is not mapped, so reading from the
  // start fails with EIO. That is 5 on Linux, reported as 005.
  std::filesystem::create_symlink("/proc/self/mem", dir / "tastel.txt");
  try {
    load_text_file();
    ADD_FAILURE() << "the load did not stop";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code(), EIO);
    EXPECT_EQ(exit.report(), "Runtime error 005 at load_text_file.");
  }
}

// Recovery files never replace one another, nor the text file; the same
// texts are kept once.
TEST(TextStore, RecoveryFilesAreNumberedBesideTheTextFile) {
  WorkDir dir;
  write_file(dir / "tastel.txt", old_file);
  blank_texts();
  std::vector<std::string> written;
  // The second GERETTET matches the file already there and gets its path back. ANDERS finds that
  // name taken by other texts and goes to .1, and DRITTENS finds both taken and goes to .2.
  for (const char* text : {"GERETTET", "GERETTET", "ANDERS", "DRITTENS"}) {
    set_text(2, text);
    std::filesystem::path path;
    ASSERT_EQ(save_recovery_file(path), 0);
    written.push_back(path.filename().string());
  }
  EXPECT_EQ(written, (std::vector<std::string>{"tastel.txt.save", "tastel.txt.save", "tastel.txt.save.1",
                                               "tastel.txt.save.2"}));
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), file_with({{2, "GERETTET"}}, " "));
  EXPECT_EQ(read_file(dir / "tastel.txt.save.2"), file_with({{2, "DRITTENS"}}, " "));
  EXPECT_EQ(read_file(dir / "tastel.txt"), old_file);
}

// Where the folder of the text file takes no new file, the recovery file goes
// to the state folder, named for the text file's full path.
TEST(TextStore, RecoveryFilesGoToTheStateFolderWhereTheTextFileIsReadOnly) {
  WorkDir dir;
  std::filesystem::create_directories(dir / "texte");
  std::filesystem::create_directories(dir / "state");
  give_to_unprivileged_user(dir / "state");
  chmod((dir / "texte").c_str(), 0555);
  const std::filesystem::path folder = dir / "texte";
  const std::string state = (dir / "state").string();
  std::string name = (folder / "tastel.txt.save").string();
  // The full path becomes one file name: /a/texte/tastel.txt.save turns into
  // %a%texte%tastel.txt.save. Recovery files from different folders thus do not collide.
  std::replace(name.begin(), name.end(), '/', '%');
  const std::string flattened = state + "/keyer/" + name;
  give_to_unprivileged_user(dir.path());
  const int code = run_unprivileged([&] {
    // The return values tell the steps apart: 250 for the setup, 251 for a failed recovery save,
    // 252 for a wrong path or content.
    if (chdir(folder.c_str()) != 0 || setenv("XDG_STATE_HOME", state.c_str(), 1) != 0) return 250;
    blank_texts();
    set_text(7, "GERETTET");
    std::filesystem::path path;
    if (save_recovery_file(path) != 0) return 251;
    return path == flattened && read_file(path) == file_with({{7, "GERETTET"}}, " ") ? 0 : 252;
  });
  EXPECT_EQ(code, 0) << flattened;
  struct stat status {};
  ASSERT_EQ(stat((dir / "state" / "keyer").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A crash writes the texts only when they changed, and names the file.
TEST(TextStore, TheCrashRescueWritesOnlyChangedTexts) {
  WorkDir dir;
  write_file(dir / "tastel.txt", file_with({{3, "GELADEN"}}));
  blank_texts();
  load_text_file();
  // Null means there was nothing to rescue, because the texts equal the loaded ones.
  EXPECT_EQ(rescue_texts_on_crash(), nullptr);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tastel.txt"});
  set_text(3, "GEAENDERT");
  const char* line = rescue_texts_on_crash();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), "Die Texte sind gesichert in " + (dir / "tastel.txt.save").string() + ".");
  EXPECT_EQ(read_file(dir / "tastel.txt.save"), file_with({{3, "GEAENDERT"}}, " "));
  // Putting the loaded text back counts as unchanged, so the answer depends on the contents and
  // not on whether a cell was written.
  set_text(3, "GELADEN");
  EXPECT_FALSE(texts_changed());
}

// What happened to the text file between the load and the save, and whether
// the save may replace it.
struct DiskChange {
  const char* name;
  void (*change)(const std::filesystem::path& file);
  int result;
  std::string left;  // the text file after the save; empty: the saved texts
};

// Writes beside the file and renames over it, so the name leads to a different file even where the
// bytes are the same.
void replace_by_rename(const std::filesystem::path& file, const std::string& bytes) {
  write_file(file.string() + ".other", bytes);
  std::filesystem::rename(file.string() + ".other", file);
}

const std::string loaded_file = file_with({{1, "GELADEN"}});
const std::string others_file = file_with({{1, "VON NEBENAN"}});

TEST(TextStoreConflicts, ASaveNeverReplacesWhatAnotherProgramWrote) {
  // Contents decide, not the time or the identity of the file. The same bytes under a renamed file
  // or a new time let the save through, and so does a missing file, since there is nothing to
  // overwrite. Other bytes give changed_on_disk and stay on disk.
  const DiskChange cases[] = {
      {"nothing", [](const std::filesystem::path&) {}, 0, ""},
      {"another save renamed its file over it", [](const std::filesystem::path& file) { replace_by_rename(file, others_file); },
       save_refusal::changed_on_disk, others_file},
      {"rewritten in place, same size", [](const std::filesystem::path& file) { write_file(file, file_with({{1, "GEAENDER"}})); },
       save_refusal::changed_on_disk, file_with({{1, "GEAENDER"}})},
      {"written again with the same bytes", [](const std::filesystem::path& file) { replace_by_rename(file, loaded_file); }, 0, ""},
      {"only a new time", [](const std::filesystem::path& file) {
         const timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
         utimensat(AT_FDCWD, file.c_str(), times, 0);
       }, 0, ""},
      {"removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, 0, ""},
  };
  for (const DiskChange& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    write_file(dir / "tastel.txt", loaded_file);
    blank_texts();
    load_text_file();
    set_text(2, "NEU");
    c.change(dir / "tastel.txt");
    EXPECT_EQ(save_text_file(), c.result);
    EXPECT_EQ(read_file(dir / "tastel.txt"), c.left.empty() ? file_with({{1, "GELADEN"}, {2, "NEU"}}, " ") : c.left);
    // A refused save must not cost the new text: it stays in memory.
    EXPECT_EQ(text_of(2), padded("NEU"));
  }
}

// A file that was missing at the load and is there at the save was written
// by someone else; after a save of its own the program knows its file anew.
TEST(TextStoreConflicts, AFileCreatedMeanwhileAndAChangeAfterTheProgramsOwnSave) {
  WorkDir dir;
  blank_texts();
  load_text_file();
  write_file(dir / "tastel.txt", others_file);
  EXPECT_EQ(save_text_file(), save_refusal::changed_on_disk);
  EXPECT_EQ(read_file(dir / "tastel.txt"), others_file);

  // With the other file gone the save goes through. The next one would be refused if the store
  // still held the state of the load, so a save has to renew what the store knows of the file.
  std::filesystem::remove(dir / "tastel.txt");
  ASSERT_EQ(save_text_file(), 0);
  set_text(5, "ZWEITE");
  ASSERT_EQ(save_text_file(), 0);
  replace_by_rename(dir / "tastel.txt", others_file);
  EXPECT_EQ(save_text_file(), save_refusal::changed_on_disk);
  EXPECT_EQ(read_file(dir / "tastel.txt"), others_file);
}

// A file that is there but cannot be read leaves blank texts, which must
// never take its place.
TEST(TextStoreConflicts, AFileThatCouldNotBeReadIsNeverReplaced) {
  WorkDir dir;
  const std::string texts = file_with({{1, "MEINE TEXTE"}, {2, "1664 BYTES"}});
  write_file(dir / "tastel.txt", texts);
  // Mode 0200 lets the owner write but not read. The refusal thus comes from the failed load and
  // not from a missing write bit, which would give EPERM.
  chmod((dir / "tastel.txt").c_str(), 0200);
  give_to_unprivileged_user(dir / "tastel.txt");
  give_to_unprivileged_user(dir.path());
  const int code = run_unprivileged([&] {
    blank_texts();
    load_text_file();
    if (text_of(1) != padded("")) return 250;
    set_text(3, "NEU");
    // Negated here and again in the comparison below, so the two must change together.
    return -save_text_file();
  });
  EXPECT_EQ(code, -save_refusal::not_read);
  chmod((dir / "tastel.txt").c_str(), 0600);
  EXPECT_EQ(read_file(dir / "tastel.txt"), texts);
}
}  // namespace
