// Filling and reading the text store in the editor's tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "work_dir.h"

#include "text_store.h"

// A text as its 500 cells: the bytes given, then spaces.
inline std::string padded(const std::string& bytes) {
  std::string cells = bytes.substr(0, text_cells);
  cells.resize(text_cells, ' ');
  return cells;
}

inline std::string text_of(int slot) {
  std::string cells;
  for (int position = 1; position <= text_cells; ++position) cells += static_cast<char>(text_cell(slot, position));
  return cells;
}

inline void set_text(int slot, const std::string& bytes) {
  const std::string cells = padded(bytes);
  for (int position = 1; position <= text_cells; ++position)
    text_cell(slot, position) = static_cast<std::uint8_t>(cells[position - 1]);
}

// All 128 texts, indexed by slot - 1.
inline std::vector<std::string> all_texts() {
  std::vector<std::string> texts;
  for (int slot = 1; slot <= text_slots; ++slot) texts.push_back(text_of(slot));
  return texts;
}

// A text of n characters that differ from their neighbours.
inline std::string pattern_text(int n, char first = 'a') {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += static_cast<char>(first + i % 26);
  return bytes;
}

