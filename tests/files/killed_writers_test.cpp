// kill -9 at random moments while TASTEL writes its image and SILBE saves:
// the file is always the whole old or the whole new one, and the next start
// of the program removes the temporary file the killed run left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "headless.h"
#include "silbe.h"
#include "tastel.h"
#include "text_store.h"
#include "work_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kills = 200;

// Two versions of a file that a writer puts out by turns.
struct KilledWriter {
  const char* name;
  std::string file;
  void (*prepare)();
  void (*write)(int version);
  void (*start)();  // the program's start, up to its first wait for a key
};

std::string text_file_of(const std::string& text) {
  std::string file;
  for (int slot = 1; slot <= 128; ++slot) file += text + std::to_string(slot) + "\r";
  return file;
}

// TASTEL's two images: the same texts without and with the letter gap.
void tastel_prepare() { write_file("tastel.txt", text_file_of("CQ CQ DE DL1ABC ")); }

void tastel_write(int version) {
  HeadlessBackend backend;
  backend.keys(version == 0 ? "\rn" : "\rj");
  run_program(backend, tastel_main);
}

void silbe_prepare() {}

void silbe_write(int version) {
  blank_texts();
  const std::string text = version == 0 ? "ERSTE FASSUNG" : "ZWEITE FASSUNG, LAENGER ALS DIE ERSTE";
  for (int slot = 1; slot <= text_slots; ++slot)
    for (std::size_t i = 0; i < text.size(); ++i) text_cell(slot, static_cast<int>(i) + 1) = static_cast<std::uint8_t>(text[i]);
  save_text_file();
}

template <void (*body)()>
void start_until_first_key() {
  HeadlessBackend backend;
  try {
    run_program(backend, body);
  } catch (const ScriptExhausted&) {
  }
}

const KilledWriter killed_writers[] = {
    {"TASTEL", "tastel.dat", tastel_prepare, tastel_write, start_until_first_key<tastel_main>},
    {"SILBE", "tastel.txt", silbe_prepare, silbe_write, start_until_first_key<silbe_main>},
};

// The file each version gives, written once in a child.
std::string version_bytes(const KilledWriter& writer, int version) {
  const pid_t child = fork();
  if (child == 0) {
    writer.write(version);
    std::_Exit(0);
  }
  waitpid(child, nullptr, 0);
  return read_file(writer.file);
}

double microseconds_of_one_write(const KilledWriter& writer) {
  const auto start = Clock::now();
  version_bytes(writer, 0);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

TEST(KilledWriters, TheFileIsAlwaysWholeAndTheNextStartClearsUp) {
  for (const KilledWriter& writer : killed_writers) {
    SCOPED_TRACE(writer.name);
    WorkDir dir;
    writer.prepare();
    const std::string versions[] = {version_bytes(writer, 0), version_bytes(writer, 1)};
    ASSERT_NE(versions[0], versions[1]);
    const double write_us = microseconds_of_one_write(writer);
    std::mt19937 random(20240);
    std::uniform_real_distribution<double> moment(0, 3 * write_us);
    int left_behind = 0;
    for (int kill_number = 0; kill_number < kills; ++kill_number) {
      const pid_t child = fork();
      if (child == 0) {
        for (int version = kill_number % 2;; version ^= 1) writer.write(version);
      }
      std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(moment(random)));
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      const std::string now = read_file(dir / writer.file);
      ASSERT_TRUE(now == versions[0] || now == versions[1]) << "kill " << kill_number << ": a damaged file of "
                                                             << now.size() << " bytes";
      if (names_in(dir.path()).size() > (writer.file == "tastel.txt" ? 1u : 2u)) {
        ++left_behind;
        writer.start();
      }
      std::vector<std::string> expected = {writer.file};
      if (writer.file != "tastel.txt") expected.push_back("tastel.txt");
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(names_in(dir.path()), expected) << "kill " << kill_number << ": the start left a file";
    }
    EXPECT_GT(left_behind, 0) << "no kill came during a write";
    std::printf("%s: %d kills, %d inside a write, one write %.0f us\n", writer.name, kills, left_behind, write_us);
  }
}

}  // namespace
