#include "terminal_input.h"

#include <cstdint>

#include "console.h"
#include "cp437.h"

namespace {
constexpr char escape = '\x1B';
constexpr std::uint8_t key_backspace = 8, key_enter = 13, key_escape = 27;
constexpr std::uint8_t scan_shift_tab = 15;
// No real sequence is longer; a longer run without an end is noise.
constexpr std::size_t max_sequence = 32;

void add_key(std::vector<InputEvent>& out, std::uint8_t key) { out.push_back(InputEvent::of_key(key)); }

void add_extended(std::vector<InputEvent>& out, std::uint8_t scan_code) {
  add_key(out, 0);
  add_key(out, scan_code);
}

void add_mouse(std::vector<InputEvent>& out, bool press, MouseButton button, int column, int row) {
  out.push_back({press ? InputEvent::Kind::mouse_press : InputEvent::Kind::mouse_release, 0, button, column, row});
}

// The scan code of the key named by the final byte of a cursor-key
// sequence (ESC [ A or ESC O A and their kin), or 0.
std::uint8_t cursor_key_scan(char final) {
  switch (final) {
    case 'A': return scan::up;
    case 'B': return scan::down;
    case 'C': return scan::right;
    case 'D': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'P': return scan::f1;
    case 'Q': return scan::f1 + 1;
    case 'R': return scan::f1 + 2;
    case 'S': return scan::f1 + 3;
    default: return 0;
  }
}

// The scan code of ESC [ n ~, or 0.
std::uint8_t tilde_key_scan(int number) {
  switch (number) {
    case 1: case 7: return scan::home;
    case 2: return scan::insert;
    case 3: return scan::del;
    case 4: case 8: return scan::end;
    case 5: return scan::page_up;
    case 6: return scan::page_down;
    default: break;
  }
  if (number >= 11 && number <= 15) return static_cast<std::uint8_t>(scan::f1 + number - 11);
  if (number >= 17 && number <= 21) return static_cast<std::uint8_t>(scan::f1 + 5 + number - 17);
  return 0;
}

// The character of a keypad key in application mode (ESC O p is 0), or 0.
char keypad_char(char final) {
  static constexpr std::string_view finals = "jklmnopqrstuvwxy";
  static constexpr std::string_view chars = "*+,-./0123456789";
  const std::size_t at = finals.find(final);
  return at == std::string_view::npos ? '\0' : chars[at];
}

// Decimal numbers separated by ';'; false on anything else or overflow.
bool parse_numbers(std::string_view text, std::vector<int>& numbers) {
  numbers.assign(1, 0);
  for (char ch : text) {
    if (ch == ';') {
      numbers.push_back(0);
    } else if (ch >= '0' && ch <= '9' && numbers.back() < 100000) {
      numbers.back() = numbers.back() * 10 + (ch - '0');
    } else {
      return false;
    }
  }
  return true;
}

std::optional<MouseButton> plain_button(int code) {
  // Motion reports and the wheel are no clicks.
  if (code & (32 | 64 | 128)) return std::nullopt;
  switch (code & 3) {
    case 0: return MouseButton::left;
    case 1: return MouseButton::middle;
    case 2: return MouseButton::right;
    default: return std::nullopt;
  }
}

// ESC [ < b ; x ; y M (press) or m (release).
void take_sgr_mouse(std::string_view numbers_text, bool press, std::vector<InputEvent>& out) {
  std::vector<int> numbers;
  if (!parse_numbers(numbers_text, numbers) || numbers.size() != 3) return;
  if (auto button = plain_button(numbers[0])) add_mouse(out, press, *button, numbers[1], numbers[2]);
}

std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// One UTF-8 character; only characters of the upper half of the code page
// become keys, so that a pasted glyph of a control byte cannot act as one.
std::size_t take_utf8(std::string_view bytes, std::vector<InputEvent>& out) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8_length(lead);
  if (length == 1) return 1;
  for (std::size_t i = 1; i < length && i < bytes.size(); ++i)
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return 1;
  if (bytes.size() < length) return 0;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  const auto byte = cp437_byte(code);
  if (byte && *byte >= 0x80) add_key(out, *byte);
  return length;
}

// ESC O, optional digits, final byte.
std::size_t take_ss3(std::string_view bytes, std::vector<InputEvent>& out) {
  std::size_t at = 2;
  while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';')) ++at;
  if (at == bytes.size()) return at >= max_sequence ? at : 0;
  const char final = bytes[at];
  if (final < 0x40 || final > 0x7E) return at;
  if (at == 2) {
    if (final == 'M') {
      add_key(out, key_enter);
    } else if (const std::uint8_t scan_code = cursor_key_scan(final)) {
      add_extended(out, scan_code);
    } else if (const char ch = keypad_char(final)) {
      add_key(out, static_cast<std::uint8_t>(ch));
    }
  }
  return at + 1;
}
}  // namespace

std::vector<InputEvent> KeyDecoder::feed(std::string_view bytes, double now_ms) {
  pending_.append(bytes);
  last_byte_ms_ = now_ms;
  return decode(false);
}

std::optional<double> KeyDecoder::expiry_ms() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + escape_delay_ms;
}

std::vector<InputEvent> KeyDecoder::expire() { return decode(true); }

std::vector<InputEvent> KeyDecoder::decode(bool settle) {
  std::vector<InputEvent> out;
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(pos);
    std::size_t used = take_sequence(rest, out);
    if (used == 0) {
      if (!settle) break;
      if (rest[0] == escape && rest.size() <= 2) {
        add_key(out, key_escape);
        used = 1;
      } else {
        used = rest.size();
      }
    }
    pos += used;
  }
  pending_.erase(0, pos);
  return out;
}

std::size_t KeyDecoder::take_sequence(std::string_view bytes, std::vector<InputEvent>& out) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first >= 0x80) return take_utf8(bytes, out);
  if (first != key_escape) {
    // NUL would pose as the start of an extended key.
    if (first == 0x7F) {
      add_key(out, key_backspace);
    } else if (first != 0) {
      add_key(out, first);
    }
    return 1;
  }
  if (bytes.size() < 2) return 0;
  if (bytes[1] == '[') return take_csi(bytes, out);
  if (bytes[1] == 'O') return take_ss3(bytes, out);
  // Esc with an ordinary key after it: both keys, in order.
  add_key(out, key_escape);
  return 1;
}

std::size_t KeyDecoder::take_csi(std::string_view bytes, std::vector<InputEvent>& out) {
  if (bytes.size() < 3) return 0;
  if (bytes[2] == 'M') {
    if (bytes.size() < 6) return 0;
    const auto value = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]) - 32; };
    take_x10_mouse(value(3), value(4), value(5), out);
    return 6;
  }
  if (bytes[2] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (bytes.size() < 4) return 0;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') add_extended(out, static_cast<std::uint8_t>(scan::f1 + bytes[3] - 'A'));
    return 4;
  }
  std::size_t at = 2;
  while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
  const std::size_t params_end = at;
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
  if (at == bytes.size()) return at >= max_sequence ? at : 0;
  const char final = bytes[at];
  // A byte that cannot end a sequence cuts it off; the byte itself is read anew.
  if (final < 0x40 || final > 0x7E) return at;
  if (at >= max_sequence) return at + 1;
  const std::string_view params = bytes.substr(2, params_end - 2);
  const bool plain = params_end == at && (params.empty() || params == "1");
  if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm') && params_end == at) {
    take_sgr_mouse(params.substr(1), final == 'M', out);
  } else if (final == '~' && params_end == at) {
    std::vector<int> numbers;
    if (parse_numbers(params, numbers) && numbers.size() == 1)
      if (const std::uint8_t scan_code = tilde_key_scan(numbers[0])) add_extended(out, scan_code);
  } else if (final == 'Z' && params.empty() && params_end == at) {
    add_extended(out, scan_shift_tab);
  } else if (plain) {
    if (const std::uint8_t scan_code = cursor_key_scan(final)) add_extended(out, scan_code);
  }
  return at + 1;
}

void KeyDecoder::take_x10_mouse(int code, int column, int row, std::vector<InputEvent>& out) {
  if (code & (32 | 64 | 128)) return;
  if ((code & 3) == 3) {
    for (MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
      bool& held = held_[static_cast<int>(button)];
      if (held) add_mouse(out, false, button, column, row);
      held = false;
    }
    return;
  }
  const MouseButton button = *plain_button(code);
  held_[static_cast<int>(button)] = true;
  add_mouse(out, true, button, column, row);
}
