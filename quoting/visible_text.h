// Arguments, file names and environment values come from outside; written
// raw into a message they could move the cursor, set the window title or
// turn the line around. Quoted through visible_text they show what they hold.
#pragma once

#include <string>
#include <string_view>

// The text with every control character escaped: C0 and DEL as \e, \n, \t
// and their kin or \xHH, C1 (U+0080..U+009F) and the characters that change
// the direction or the lines of text (U+061C, U+200E, U+200F, U+2028,
// U+2029, U+202A..U+202E, U+2066..U+2069) as \uHHHH, and every byte that is
// no part of valid UTF-8 as \xHH. Everything else is kept as it is.
std::string visible_text(std::string_view text);
