// The full-page box with a shadow that the converter's intro and the editor's
// help screen share: a double frame over columns 4..75 and rows 3..23, the
// shadow in column 76 and row 24, and lines of text written at column 6.
#pragma once

#include <span>

struct PageLine {
  int row;
  const char* text;  // UTF-8 in the sources, written as code page 437
};

// Clears the screen, draws the box and its shadow with put_line in
// box_colour, writes each line in white at column 6 of its row with
// put_text, and leaves the colour light grey.
void show_page(int box_colour, std::span<const PageLine> lines);
