#include "text_store.h"

#include <array>

namespace {
std::array<std::array<std::uint8_t, text_cells>, text_slots> texts;
}

std::uint8_t& text_cell(int slot, int position) { return texts[slot - 1][position - 1]; }

void blank_texts() {
    for (auto& text : texts) text.fill(' ');
}

void load_text_file() { blank_texts(); }

int save_text_file() { return 0; }
