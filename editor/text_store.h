#pragma once
// The 128 texts of the EPROM as SILBE edits them: each text is 500 cells of
// code page 437 bytes, blank cells holding a space; slots are numbered as
// geometry.h says.
#include <cstdint>
#include <filesystem>

#include "geometry.h"

inline constexpr int text_slots = slot_count;
inline constexpr int text_cells = 500;

std::uint8_t& text_cell(int slot, int position);  // both 1-based
void blank_texts();

// The text file in the current directory: "tastel.txt", or a file of that
// name in other case where only such a one exists.
std::filesystem::path text_file_path();
// Removes what saves killed halfway left behind (file_replacement.h).
void remove_stale_save_files();

// Reads only a plain file, and hears a stop request while it reads. Run-time
// error 100 on a short file, the system's error code on a read error.
void load_text_file();
// Replaces the text file safely (file_replacement.h); 0 when saved, else
// the errno of the failure, the file then as it was.
int save_text_file();
// Writes the texts in the same format to a new recovery file beside the
// text file, "tastel.txt.save" or, when that exists, the first free of
// "tastel.txt.save.1", ".2", ...; never over a file that is there. Gives 0
// and the path written, or the errno of the failure.
int save_recovery_file(std::filesystem::path& written);
