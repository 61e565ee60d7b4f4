// The real DATPLAY binary as a user runs it (on a pseudo-terminal, the speed
// set with '+', a bank and a bit chosen), beside Debian's cw keying the same
// text at the same unit, each into a stand-in card of its own at the rate it
// asks for, all at once.
#pragma once

#include <filesystem>
#include <vector>

void compare_real_players(const std::vector<double>& unit_lengths, double seconds, const std::filesystem::path& dir);
