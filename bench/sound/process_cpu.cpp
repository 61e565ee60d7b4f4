#include "process_cpu.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {
// The process's threads; one that ends meanwhile is simply missing.
std::vector<fs::path> tasks_of(pid_t pid) {
  std::vector<fs::path> tasks;
  std::error_code error;
  for (fs::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error);
       !error && task != fs::directory_iterator(); task.increment(error))
    tasks.push_back(task->path());
  return tasks;
}

// The first field of schedstat is the time the task has run, in ns.
double task_cpu_ns(const fs::path& task) {
  std::ifstream in(task / "schedstat");
  double ns = 0;
  in >> ns;
  return ns;
}

std::string task_name(const fs::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}
}  // namespace

double process_cpu_ns(pid_t pid) {
  double total = 0;
  for (const fs::path& task : tasks_of(pid)) total += task_cpu_ns(task);
  return total;
}

double thread_cpu_ns(pid_t pid, const std::string& name) {
  double total = 0;
  for (const fs::path& task : tasks_of(pid))
    if (task_name(task) == name) total += task_cpu_ns(task);
  return total;
}
