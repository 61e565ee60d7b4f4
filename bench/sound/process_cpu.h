// The CPU another process has used so far, to the nanosecond: the whole
// process, or its threads of one name; and how often those were run, which
// for a thread that sleeps between its bits of work is how often it woke.
#pragma once

#include <sys/types.h>

#include <string>

double process_cpu_ns(pid_t pid);
double thread_cpu_ns(pid_t pid, const std::string& name);
double thread_runs(pid_t pid, const std::string& name);
