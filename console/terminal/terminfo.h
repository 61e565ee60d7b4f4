// The terminal's description from the terminfo database, and every string
// of it passed through tputs, so that padding such as "$<5>" becomes delay
// bytes and never reaches the screen as text. The only file that sees the
// macros of <term.h>.
#pragma once

#include <optional>
#include <string>

namespace terminfo {

// Loads the description of the terminal type for the terminal on fd. Gives
// false when the type is unknown; errno then tells whether something else
// (such as too many open files) was the cause.
bool load(const char* type, int fd);

bool has(const char* name);            // a string capability is there
// A string capability that is there and whose parameters are all numbers;
// one that would read a parameter as a string cannot be given ours.
bool takes_numbers(const char* name);
bool flag(const char* name);           // a boolean capability is set
std::optional<int> number(const char* name);

// The string capability with its parameters filled in, padded by tputs;
// empty when the terminal does not have it or it does not take numbers.
std::string string(const char* name);
std::string string(const char* name, int parameter);
std::string string(const char* name, int first, int second);

}  // namespace terminfo
