// The full-page box with a shadow that the converter's intro and the editor's
// help screen share: a double frame over columns 4..75 and rows 3..23, the
// shadow in column 76 and row 24, and lines of text written at column 6.
#pragma once

#include <span>

struct PageLine {
  int row;
  const char* text;  // UTF-8 in the sources, written as code page 437
};

// Draws the box and its shadow with put_line, in the colour in force.
void draw_page_box();
// Writes each line at column 6 of its row with put_text.
void put_page_lines(std::span<const PageLine> lines);
