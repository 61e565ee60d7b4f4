/*
 * Parent and child set up the namespace in step over two pipes. The child creates its namespaces
 * and reports with one byte; the parent then runs the mapping tools on it from outside and answers
 * with one byte. Only on a 'y' does the child become root and run the body. The parent collects
 * the child in either case and turns its status into the result.
 */
#include "user_namespace.h"

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace {
constexpr unsigned long ids_needed = 65535;  // up to 65534, the unprivileged user

// The first block of subordinate ids of the developer that is large enough.
std::optional<unsigned long> subordinate_start(const char* file, unsigned long id) {
  const passwd* entry = getpwuid(getuid());
  const std::string name = entry ? entry->pw_name : "";
  std::ifstream lines(file);
  std::string line;
  while (std::getline(lines, line)) {
    // A line reads owner:start:count. For dev:100000:65536 the start is 100000, and the count
    // 65536 is at least the 65535 needed, so the block is taken.
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string owner = line.substr(0, first);
    // The owner may be given by name or by number; id is the number to match, a user id for one
    // file and a group id for the other.
    if (owner != name && owner != std::to_string(id)) continue;
    const unsigned long start = std::stoul(line.substr(first + 1, second - first - 1));
    if (std::stoul(line.substr(second + 1)) >= ids_needed) return start;
  }
  return std::nullopt;
}

bool map_ids(const char* tool, pid_t child, unsigned long own, unsigned long start) {
  // Two ranges are mapped: 0 inside is the developer's own id, and 1 to 65535 inside are the block
  // from start. With start 100000, id 65534 inside is 100000 + 65533 = 165533 outside.
  const std::string command = std::string(tool) + " " + std::to_string(child) + " 0 " + std::to_string(own) + " 1 1 " +
                              std::to_string(start) + " " + std::to_string(ids_needed) + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// In the child: the namespaces, then root in them once the parent has
// written the maps; mounts made here stay here.
[[noreturn]] void become_namespace_root(int to_parent, int from_parent, const std::function<int()>& body) {
  const char made = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 'y' : 'n';
  [[maybe_unused]] const ssize_t told = write(to_parent, &made, 1);
  char mapped = 'n';
  // This read holds the child back until the maps are written; before that, id 0 has no meaning in
  // the namespace and the calls below would fail.
  if (made != 'y' || read(from_parent, &mapped, 1) != 1 || mapped != 'y') std::_Exit(255);
  // The group is set before the user. Making the whole mount tree private keeps later mounts from
  // spreading to the parent's namespace.
  if (setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    std::_Exit(255);
  const int code = body();
  std::fflush(nullptr);
  std::_Exit(code);
}
}  // namespace

int run_as_namespace_root(const std::function<int()>& body, std::string& why_not) {
  const std::optional<unsigned long> uids = subordinate_start("/etc/subuid", getuid());
  const std::optional<unsigned long> gids = subordinate_start("/etc/subgid", getgid());
  if (!uids || !gids) {
    why_not = "no block of " + std::to_string(ids_needed) + " subordinate ids in /etc/subuid and /etc/subgid";
    return -1;
  }
  int to_parent[2], from_parent[2];
  if (pipe(to_parent) != 0 || pipe(from_parent) != 0) {
    why_not = std::strerror(errno);
    return -1;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) become_namespace_root(to_parent[1], from_parent[0], body);
  char made = 'n';
  if (child < 0 || read(to_parent[0], &made, 1) != 1 || made != 'y') {
    why_not = "user namespaces are not allowed here (kernel.unprivileged_userns_clone, user.max_user_namespaces)";
  } else if (!map_ids("newuidmap", child, getuid(), *uids) || !map_ids("newgidmap", child, getgid(), *gids)) {
    why_not = "newuidmap or newgidmap (package uidmap) cannot map the subordinate ids";
  }
  // An empty why_not stands for success here, so the caller must pass the string in empty.
  const char mapped = why_not.empty() ? 'y' : 'n';
  // Sent after a failure too, because a child waiting in its read would otherwise block, and the
  // waitpid below with it.
  [[maybe_unused]] const ssize_t told = write(from_parent[1], &mapped, 1);
  for (const int fd : {to_parent[0], to_parent[1], from_parent[0], from_parent[1]}) close(fd);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (!why_not.empty()) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
