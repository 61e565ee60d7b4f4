#include "terminfo.h"

#include <curses.h>
#include <term.h>

namespace {
// tputs hands its bytes to a plain function, one at a time.
std::string* padded_output = nullptr;

extern "C" int append_byte(int byte) {
  padded_output->push_back(static_cast<char>(byte));
  return byte;
}

const char* raw(const char* name) {
  const char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return nullptr;
  return cap;
}

std::string padded(const char* expanded) {
  std::string out;
  if (expanded == nullptr) return out;
  padded_output = &out;
  tputs(expanded, 1, append_byte);
  padded_output = nullptr;
  return out;
}
}  // namespace

namespace terminfo {

bool load(const char* type, int fd) {
  int status = 0;
  return setupterm(type, fd, &status) == OK && status == 1;
}

bool has(const char* name) { return raw(name) != nullptr; }

bool flag(const char* name) { return tigetflag(name) > 0; }

std::optional<int> number(const char* name) {
  const int value = tigetnum(name);
  if (value < 0) return std::nullopt;
  return value;
}

std::string string(const char* name) { return padded(raw(name)); }

std::string string(const char* name, int parameter) {
  const char* cap = raw(name);
  return cap ? padded(tiparm(cap, parameter)) : std::string();
}

std::string string(const char* name, int first, int second) {
  const char* cap = raw(name);
  return cap ? padded(tiparm(cap, first, second)) : std::string();
}

}  // namespace terminfo
