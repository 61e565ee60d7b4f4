// SILBE, the text editor: the pull-down menu over the 128 text slots, the
// screens it opens, and the save of the text file at the end.
#pragma once

void silbe_main();

// One pass of the menu loop after the menu has given back a key: opens what
// the key names. False when the program is to end (the texts are saved).
bool act_on_menu_key(int menu_key);
