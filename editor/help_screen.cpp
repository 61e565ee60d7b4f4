#include "help_screen.h"

void show_help() {}
