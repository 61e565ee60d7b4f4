#pragma once
// The 128 texts of the EPROM as SILBE edits them: each text is 500 cells of
// code page 437 bytes, blank cells holding a space. Slot = bank * 8 + bit + 1.
#include <cstdint>

inline constexpr int text_slots = 128;  // slot = bank * 8 + bit + 1
inline constexpr int text_cells = 500;

std::uint8_t& text_cell(int slot, int position);  // both 1-based
void blank_texts();
void load_text_file();  // run-time error 100 on a short file
int save_text_file();   // 0 when saved, else the errno of the failure
