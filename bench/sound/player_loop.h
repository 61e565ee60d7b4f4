// The player's loop through the console on the real terminal back end, for
// the CPU it costs: one tone event and one wait per unit, as DATPLAY plays
// a plane, while the screen stays as it is. Run in a child process whose
// standard streams are a terminal.
#pragma once

#include "child_runs.h"

ChildReport play_through_console(double unit_ms, double seconds);
