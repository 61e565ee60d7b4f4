// Figures of a stop during a long read: a text file of 12 GB of holes and no
// carriage return, as SILBE loads it at its start and TASTEL after its
// prompt. Each program gets SIGTERM in the middle of the read; the time to
// its end is set beside the time a read of the whole file takes, which is
// how long a program that only listens between reads would stay deaf.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uintmax_t file_size = std::uintmax_t{12} << 30;
constexpr int runs = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads what the program writes for a while, so that it never blocks.
void drain(int master, double ms) {
  const auto start = Clock::now();
  while (ms_since(start) < ms) {
    pollfd wait_for{master, POLLIN, 0};
    if (poll(&wait_for, 1, 10) > 0) {
      char buffer[4096];
      if (read(master, buffer, sizeof buffer) <= 0) return;
    }
  }
}

// Starts the program on an 80x25 pseudo terminal in dir, types the keys that
// lead to the read, sends SIGTERM 300 ms later: the milliseconds to its end.
double stop_latency(const fs::path& program, const fs::path& dir, const std::string& keys) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) std::_Exit(127);
    setenv("TERM", "xterm-256color", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  drain(master, 300);
  for (char key : keys) {
    if (write(master, &key, 1) != 1) break;
    drain(master, 100);
  }
  drain(master, 300);
  const auto start = Clock::now();
  kill(child, SIGTERM);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) drain(master, 1);
  const double ms = ms_since(start);
  close(master);
  return ms;
}

double whole_read_ms(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY);
  std::vector<char> block(32768);
  const auto start = Clock::now();
  while (read(fd, block.data(), block.size()) > 0) {
  }
  const double ms = ms_since(start);
  close(fd);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "bench-stop-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  { std::ofstream(dir / "tastel.txt") << "ANFANG"; }
  fs::resize_file(dir / "tastel.txt", file_size);
  const double deaf_ms = whole_read_ms(dir / "tastel.txt");
  std::printf("text file of 12 GB of holes without a carriage return:\n");
  std::printf("  reading it through, 32 KB blocks:  %8.0f ms (a program deaf while it reads)\n", deaf_ms);
  const struct {
    const char* name;
    std::string keys;
  } programs[] = {{"silbe", ""}, {"tastel", "\rn"}};
  for (const auto& program : programs) {
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run)
      latencies.push_back(stop_latency(fs::path(KEYER_BIN_DIR) / program.name, dir, program.keys));
    const double ms = median(latencies);
    std::printf("  %-6s SIGTERM during the read: %8.1f ms to its end (median of %d), %.0fx sooner\n", program.name, ms,
                runs, deaf_ms / ms);
  }
  fs::remove_all(dir);
}
