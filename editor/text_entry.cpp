#include "text_entry.h"

void edit_text(int) {}
void redraw_grid(int) {}
