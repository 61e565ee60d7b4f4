// A program the benchmark starts beside the players (a sound server, a
// recorder, cw), ended with it: whatever ends the benchmark, even a kill,
// none outlives it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class SpawnedProcess {
 public:
  // Starts argv[0] from the PATH with the benchmark's environment plus
  // settings ("NAME=value"), its output appended to log.
  SpawnedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                 const std::filesystem::path& log);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Sends signal, waits up to timeout_seconds, then kills it; whether it
  // ended of itself with exit code 0.
  bool stop(int signal, double timeout_seconds);
  // Waits up to timeout_seconds for it to end of itself, then kills it.
  bool wait(double timeout_seconds);

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};
