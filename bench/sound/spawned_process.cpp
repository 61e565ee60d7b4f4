/*
 * Starts a program by fork and exec and follows it by polling waitpid. running() is the centre: it
 * collects the exit status when the child has ended, and wait() and stop() build on it.
 */
#include "spawned_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {
// The pointers lead into the strings, which must outlive them unchanged; exec needs the null at
// the end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}
}  // namespace

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                               const std::filesystem::path& log) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  environment.insert(environment.end(), settings.begin(), settings.end());
  // Built before the fork, so the child allocates no memory between fork and exec.
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ != 0) return;
  // Killed with the benchmark, however that ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal would ever come, so the child
  // ends here by itself.
  if (getppid() != parent) _exit(127);
  const int input = open("/dev/null", O_RDONLY);
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (input < 0 || output < 0) _exit(127);
  dup2(input, 0);
  dup2(output, 1);
  dup2(output, 2);
  execvpe(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
  _exit(127);
}

SpawnedProcess::~SpawnedProcess() { stop(SIGKILL, 1); }

bool SpawnedProcess::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
  // The child is reaped now and its number may be reused; -1 keeps a later stop() from signalling
  // a stranger.
  pid_ = -1;
  return false;
}

bool SpawnedProcess::wait(double timeout_seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (running()) {
    // SIGKILL cannot be caught, so the blocking waitpid that follows does return.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
  }
  return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

// A child that dies of the signal did not exit, so stop(SIGKILL, 2) on a running program gives
// false.
bool SpawnedProcess::stop(int signal, double timeout_seconds) {
  if (running()) kill(pid_, signal);
  return wait(timeout_seconds);
}
