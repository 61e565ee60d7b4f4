// Plain text files as any Linux editor writes them, one text per line, to
// and from the 128 slots of a text file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "text_slots.h"

struct LineWarning {
  std::size_t line;    // from 1; 0 when it concerns the whole file
  std::size_t column;  // in characters, from 1; 0 when it concerns the whole line
  std::string message;
};

struct ImportedLines {
  SlotTexts texts;
  std::vector<LineWarning> warnings;
};

// A line of UTF-8 as a text: code page 437 bytes, as many as the editor
// keeps, with the warnings below; `bytes_taken` tells how far it was read.
std::string imported_text(std::string_view line, std::size_t line_number, std::size_t& bytes_taken,
                          std::vector<LineWarning>& warnings);

// Read as a stream: lines end with LF, CR LF or CR; UTF-8 characters become
// their code page 437 bytes, as many as the editor keeps of a text. Warns
// about characters outside the Morse table, characters code page 437 lacks
// (left out), bytes that are no UTF-8 (kept as they are) and, once, about a
// line longer than the converter reads, and about an empty input. A UTF-8
// byte-order mark at the start is passed over. CommandError (exit 1) as
// soon as a 129th line holds text.
ImportedLines import_plain_lines(const std::filesystem::path& path);

struct ExportedLines {
  std::string text;  // UTF-8, every line ended by LF
  std::vector<LineWarning> warnings;
};

// The editor's blank (a single space) becomes an empty line. A line feed at
// the start of lines 2..128 is the rest of a CR LF line end and goes; any
// other line feed cannot be kept in a line and goes with a warning, as does
// the rest of a line longer than the editor keeps.
ExportedLines export_plain_lines(const FileTexts& editor);

// "PATH:LINE:COLUMN: message" (or "PATH:LINE: message", "PATH: message").
std::string warning_line(const std::filesystem::path& path, const LineWarning& warning);
