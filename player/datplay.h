// DATPLAY: sets the length of a time unit by ear, then plays any bank and bit
// of the image file "tastel.dat" on the speaker.
#pragma once

void datplay_main();
