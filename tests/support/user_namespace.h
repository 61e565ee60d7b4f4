// Root's tests for a developer who is not root: a child process that is root
// of a user and mount namespace of its own, where the developer's
// subordinate ids (/etc/subuid and /etc/subgid, mapped by newuidmap and
// newgidmap) stand for the other users.
#pragma once

#include <functional>
#include <string>

// Runs body in such a child with the ids 1..65535 mapped and gives its exit
// code, or -1 when it ended otherwise. When no such child can be made, body
// does not run and why_not tells the reason (no subordinate ids, no
// newuidmap, user namespaces not allowed here).
int run_as_namespace_root(const std::function<int()>& body, std::string& why_not);
