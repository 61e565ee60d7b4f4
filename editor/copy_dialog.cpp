#include "copy_dialog.h"

void copy_dialog() {}
