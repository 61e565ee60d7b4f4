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

struct TaskCounts {
  double run_ns = 0;
  double runs = 0;
};

// schedstat holds the time the task has run in ns, the time it waited to
// run, and how often it was run.
TaskCounts task_counts(const fs::path& task) {
  std::ifstream in(task / "schedstat");
  TaskCounts counts;
  double waited_ns = 0;
  in >> counts.run_ns >> waited_ns >> counts.runs;
  return counts;
}

std::string task_name(const fs::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TaskCounts threads_counts(pid_t pid, const std::string& name) {
  TaskCounts total;
  for (const fs::path& task : tasks_of(pid)) {
    if (task_name(task) != name) continue;
    const TaskCounts counts = task_counts(task);
    total.run_ns += counts.run_ns;
    total.runs += counts.runs;
  }
  return total;
}
}  // namespace

double process_cpu_ns(pid_t pid) {
  double total = 0;
  for (const fs::path& task : tasks_of(pid)) total += task_counts(task).run_ns;
  return total;
}

double thread_cpu_ns(pid_t pid, const std::string& name) { return threads_counts(pid, name).run_ns; }

double thread_runs(pid_t pid, const std::string& name) { return threads_counts(pid, name).runs; }
