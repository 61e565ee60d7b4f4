#pragma once
// The text entry screen: one text shown as a 50 x 10 grid of cells.

void edit_text(int slot);
void redraw_grid(int slot);
