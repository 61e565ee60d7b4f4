// The programs' data files carry fixed PC names ("tastel.txt"); a folder
// copied from a PC disk may hold them in capitals ("TASTEL.TXT").
#pragma once

#include <filesystem>
#include <string_view>

// The two files the programs meet at, by their lower-case names.
inline constexpr const char* text_file_name = "tastel.txt";
inline constexpr const char* image_file_name = "tastel.dat";

// The path of the data file called lower_case_name in folder (an empty
// folder is the current directory): an entry of exactly that name if there
// is one; else an entry whose name matches it without regard to case (the
// first in name order when there are several); else that lower-case name,
// for a file yet to be created. The result is folder / the chosen name.
std::filesystem::path find_data_file(const std::filesystem::path& folder, std::string_view lower_case_name);
