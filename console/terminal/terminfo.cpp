#include "terminfo.h"

#include <curses.h>
#include <term.h>

#include <string_view>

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

// A parameter that %s prints or %l measures is read as a string; %% is
// the percent sign itself. Flags, width and precision may stand between the
// percent sign and its conversion, as in printf.
bool reads_string_parameter(std::string_view cap) {
  for (std::size_t at = 0; at < cap.size(); ++at) {
    if (cap[at] != '%' || ++at == cap.size()) continue;
    if (cap[at] == '%') continue;
    if (cap[at] == ':') ++at;
    while (at < cap.size() && std::string_view("-+# .0123456789").find(cap[at]) != std::string_view::npos) ++at;
    if (at < cap.size() && (cap[at] == 's' || cap[at] == 'l')) return true;
  }
  return false;
}

// The capability when it takes numbers alone; tiparm reads as many
// parameters as the string names (up to nine), so all nine are given.
const char* numeric(const char* name) {
  const char* cap = raw(name);
  return cap && !reads_string_parameter(cap) ? cap : nullptr;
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

bool takes_numbers(const char* name) { return numeric(name) != nullptr; }

bool flag(const char* name) { return tigetflag(name) > 0; }

std::optional<int> number(const char* name) {
  const int value = tigetnum(name);
  if (value < 0) return std::nullopt;
  return value;
}

std::string string(const char* name) { return padded(raw(name)); }

std::string string(const char* name, int parameter) { return string(name, parameter, 0); }

std::string string(const char* name, int first, int second) {
  const char* cap = numeric(name);
  return cap ? padded(tiparm(cap, first, second, 0, 0, 0, 0, 0, 0, 0)) : std::string();
}

}  // namespace terminfo
