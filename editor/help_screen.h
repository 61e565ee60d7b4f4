#pragma once
// The help box with the editor's keys; any key closes it.

void show_help();
