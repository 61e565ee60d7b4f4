// Permission tests run as an ordinary user even when the tests run as root
// (CI does): root may write any file, so its runs would prove nothing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

inline constexpr uid_t unprivileged_uid = 65534;
inline constexpr gid_t unprivileged_gid = 65534;

// Runs body in a forked child that has dropped to the unprivileged user (when
// this process is root; otherwise it stays the user it is) and gives the
// child's exit code, body's result 0..255, or -1 when it ended otherwise.
int run_unprivileged(const std::function<int()>& body);
// The same in a forked child that stays the user this process is.
int run_in_child(const std::function<int()>& body);

// Hands a file or folder to the unprivileged user (nothing when this process
// is not root: its files are already an ordinary user's).
void give_to_unprivileged_user(const std::filesystem::path& path);
