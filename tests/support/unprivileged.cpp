/*
 * Both public runners share one fork-and-wait helper and differ only in whether the child gives up
 * root before it calls the body. The parent's own ids never change.
 */
#include "unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
bool drop_privileges() {
  // The user id goes last: once it is no longer root, the process could not change its groups.
  return setgroups(0, nullptr) == 0 && setresgid(unprivileged_gid, unprivileged_gid, unprivileged_gid) == 0 &&
         setresuid(unprivileged_uid, unprivileged_uid, unprivileged_uid) == 0;
}

int run_forked(const std::function<int()>& body, bool unprivileged) {
  // Output still buffered would be copied into the child and written twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (unprivileged && geteuid() == 0 && !drop_privileges()) std::_Exit(254);
    const int code = body();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

int run_unprivileged(const std::function<int()>& body) { return run_forked(body, true); }

int run_in_child(const std::function<int()>& body) { return run_forked(body, false); }

void give_to_unprivileged_user(const std::filesystem::path& path) {
  if (geteuid() == 0) [[maybe_unused]] const int ignored = lchown(path.c_str(), unprivileged_uid, unprivileged_gid);
}
