// The CPU another process has used so far, to the nanosecond: the whole
// process, or its threads of one name.
#pragma once

#include <sys/types.h>

#include <string>

double process_cpu_ns(pid_t pid);
double thread_cpu_ns(pid_t pid, const std::string& name);
