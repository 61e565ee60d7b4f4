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
// A fresh store: every text blank, no file known yet (load_text_file).
void blank_texts();

// The text file in the current directory: "tastel.txt", or a file of that
// name in other case where only such a one exists.
std::filesystem::path text_file_path();
// Removes what saves killed halfway left behind (file_replacement.h).
void remove_stale_save_files();

// Reads only a plain file, and hears a stop request while it reads. Run-time
// error 100 on a short file, the system's error code on a read error. A file
// that is there but cannot be opened leaves the texts blank. Remembers what
// the file was, so that a save can tell whether it changed meanwhile, and
// where recovery files go.
void load_text_file();

// Why a save refused to replace the text file, beside the errno values.
namespace save_refusal {
inline constexpr int changed_on_disk = -1;  // since it was loaded or last saved
inline constexpr int not_read = -2;         // it could not be read at the start
}  // namespace save_refusal

// Replaces the text file safely (file_replacement.h); 0 when saved, else a
// save_refusal or the errno of the failure, the file then as it was.
int save_text_file();

// Whether the texts differ from what was loaded or last saved.
bool texts_changed();

// Writes the texts in the same format to a new recovery file beside the
// text file, "tastel.txt.save" or, when that exists, the first free of
// "tastel.txt.save.1", ".2", ...; never over a file that is there. Where
// none can be written there, the same names go to the folder keyer in
// $XDG_STATE_HOME (~/.local/state), after the text file's full path with
// every "/" as "%". The same texts are written once. Gives 0 and the path
// written, or the errno of the failure beside the text file.
int save_recovery_file(std::filesystem::path& written);

// The same from a crash handler, and only when the texts changed: the line
// that says where they are, or nullptr.
const char* rescue_texts_on_crash();
