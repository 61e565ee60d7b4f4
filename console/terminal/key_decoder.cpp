#include "key_decoder.h"

#include <array>
#include <algorithm>
#include <cstdint>

#include "cp437.h"
#include "utf8.h"

namespace {
constexpr char escape = '\x1B';
// No real sequence is longer; a longer run without an end is noise.
constexpr std::size_t max_sequence = 32;
// What an xterm-like terminal sends around a paste while bracketed paste is on.
constexpr std::string_view paste_start = "\x1B[200~", paste_end = "\x1B[201~";

void add_key(std::vector<InputEvent>& out, std::uint8_t key) { out.push_back(InputEvent::of_key(key)); }

void add_extended(std::vector<InputEvent>& out, std::uint8_t scan_code) {
  add_key(out, key_code::extended);
  add_key(out, scan_code);
}

void add_mouse(std::vector<InputEvent>& out, bool press, MouseButton button, int column, int row) {
  out.push_back({press ? InputEvent::Kind::mouse_press : InputEvent::Kind::mouse_release, 0, button, column, row, {}});
}

// The scan codes of one key, plain and with each modifier, as the PC gives
// them (Shift leaves the cursor block's keys as they are).
struct KeyCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr KeyCodes up_key{scan::up, scan::up, scan::ctrl_up, scan::alt_up};
constexpr KeyCodes down_key{scan::down, scan::down, scan::ctrl_down, scan::alt_down};
constexpr KeyCodes left_key{scan::left, scan::left, scan::ctrl_left, scan::alt_left};
constexpr KeyCodes right_key{scan::right, scan::right, scan::ctrl_right, scan::alt_right};
constexpr KeyCodes home_key{scan::home, scan::home, scan::ctrl_home, scan::alt_home};
constexpr KeyCodes end_key{scan::end, scan::end, scan::ctrl_end, scan::alt_end};
constexpr KeyCodes page_up_key{scan::page_up, scan::page_up, scan::ctrl_page_up, scan::alt_page_up};
constexpr KeyCodes page_down_key{scan::page_down, scan::page_down, scan::ctrl_page_down, scan::alt_page_down};
constexpr KeyCodes insert_key{scan::insert, scan::insert, scan::ctrl_insert, scan::alt_insert};
constexpr KeyCodes delete_key{scan::del, scan::del, scan::ctrl_del, scan::alt_del};
constexpr KeyCodes f11_key{scan::f11, scan::shift_f11, scan::ctrl_f11, scan::alt_f11};
constexpr KeyCodes f12_key{scan::f12, scan::shift_f12, scan::ctrl_f12, scan::alt_f12};

// F1 is 0, F10 is 9.
constexpr KeyCodes function_key(int index) {
  const auto offset = static_cast<std::uint8_t>(index);
  return {static_cast<std::uint8_t>(scan::f1 + offset), static_cast<std::uint8_t>(scan::shift_f1 + offset),
          static_cast<std::uint8_t>(scan::ctrl_f1 + offset), static_cast<std::uint8_t>(scan::alt_f1 + offset)};
}

// xterm's modifier parameter is 1 + the sum of Shift 1, Alt 2, Ctrl 4 and
// Meta 8; Ctrl outranks Alt, as one code must be chosen.
std::uint8_t with_modifiers(const KeyCodes& key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return key.ctrl;
  if (bits & (2 | 8)) return key.alt;
  if (bits & 1) return key.shift;
  return key.plain;
}

// The key named by the final byte of ESC [ A, ESC O A and their kin.
std::optional<KeyCodes> cursor_key(char final) {
  switch (final) {
    case 'A': return up_key;
    case 'B': return down_key;
    case 'C': return right_key;
    case 'D': return left_key;
    case 'H': return home_key;
    case 'F': return end_key;
    case 'P': return function_key(0);
    case 'Q': return function_key(1);
    case 'R': return function_key(2);
    case 'S': return function_key(3);
    default: return std::nullopt;
  }
}

// The key of ESC [ n ~. The Linux console sends Shift-F1 to Shift-F8 as
// numbers of their own, 25 to 34; they come back with Shift already applied.
std::optional<KeyCodes> tilde_key(int number) {
  switch (number) {
    case 1: case 7: return home_key;
    case 2: return insert_key;
    case 3: return delete_key;
    case 4: case 8: return end_key;
    case 5: return page_up_key;
    case 6: return page_down_key;
    case 23: return f11_key;
    case 24: return f12_key;
    default: break;
  }
  if (number >= 11 && number <= 15) return function_key(number - 11);
  if (number >= 17 && number <= 21) return function_key(number - 12);
  static constexpr std::array<int, 8> linux_shifted = {25, 26, 28, 29, 31, 32, 33, 34};
  for (std::size_t i = 0; i < linux_shifted.size(); ++i) {
    if (linux_shifted[i] != number) continue;
    const std::uint8_t shifted = function_key(static_cast<int>(i)).shift;
    return KeyCodes{shifted, shifted, shifted, shifted};
  }
  return std::nullopt;
}

// Alt with a letter or a key of the top row: ESC before the character.
std::optional<std::uint8_t> alt_scan(char ch) {
  static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t row_starts[] = {16, 30, 44};
  const char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  for (std::size_t row = 0; row < 3; ++row) {
    const std::size_t at = rows[row].find(lower);
    if (lower != '\0' && at != std::string_view::npos) return static_cast<std::uint8_t>(row_starts[row] + at);
  }
  static constexpr std::string_view top_row = "1234567890-=";
  const std::size_t at = top_row.find(ch);
  if (ch != '\0' && at != std::string_view::npos) return static_cast<std::uint8_t>(120 + at);
  return std::nullopt;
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

// The key of a CSI or SS3 sequence with its parameters: "A", "1;5A",
// "5;3~" and the like; nothing for one that names no key.
void take_key_sequence(std::string_view params, char final, std::vector<InputEvent>& out) {
  std::vector<int> numbers;
  if (!parse_numbers(params, numbers) || numbers.size() > 2) return;
  const int modifier = numbers.size() == 2 ? numbers[1] : 1;
  if (final == '~') {
    if (const auto key = tilde_key(numbers[0])) add_extended(out, with_modifiers(*key, modifier));
    return;
  }
  // ESC [ A, ESC [ 1 ; 5 A; a lone number other than 1 is no modifier form.
  if (!params.empty() && numbers[0] != 1) return;
  if (const auto key = cursor_key(final)) add_extended(out, with_modifiers(*key, modifier));
}

bool is_sequence_body(char ch) { return ch >= 0x20 && ch <= 0x3F; }
bool is_sequence_final(char ch) { return ch >= 0x40 && ch <= 0x7E; }

// One UTF-8 character; only characters of the upper half of the code page
// become keys, so that a pasted glyph of a control byte cannot act as one.
std::size_t take_utf8(std::string_view bytes, std::vector<InputEvent>& out) {
  const Utf8Sequence sequence = decode_utf8(bytes, Utf8Input::more_may_follow);
  if (!sequence.valid) return sequence.length;
  const auto byte = cp437_byte(sequence.code_point);
  if (byte && *byte >= 0x80) add_key(out, *byte);
  return sequence.length;
}
// The pasted bytes as code page 437 text: CR LF, CR and LF are each one line
// break, other control bytes and characters the code page lacks are left out.
std::string pasted_text(std::string_view bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const char ch = bytes[at];
    if (static_cast<unsigned char>(ch) >= 0x80) {
      std::vector<InputEvent> character;
      const std::size_t used = take_utf8(bytes.substr(at), character);
      if (used == 0) break;
      if (!character.empty()) text += static_cast<char>(character.front().key);
      at += used;
      continue;
    }
    if (ch == '\r' || ch == '\n') {
      text += '\n';
      if (ch == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
    } else if (ch >= ' ' && ch != 0x7F) {
      text += ch;
    }
    ++at;
  }
  return text;
}

// The length of the longest end of the bytes that could be the start of the mark.
std::size_t partial_mark_at_end(std::string_view bytes, std::string_view mark) {
  for (std::size_t length = std::min(bytes.size(), mark.size() - 1); length > 0; --length)
    if (mark.starts_with(bytes.substr(bytes.size() - length))) return length;
  return 0;
}
}  // namespace

double escape_delay_from(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return default_escape_delay_ms;
  long value = 0;
  for (const char* at = escdelay; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9' || value > 10000000) return default_escape_delay_ms;
    value = value * 10 + (*at - '0');
  }
  return static_cast<double>(value);
}

std::vector<InputEvent> KeyDecoder::feed(std::string_view bytes, double now_ms) {
  pending_.append(bytes);
  last_byte_ms_ = now_ms;
  return decode(false);
}

std::optional<double> KeyDecoder::expiry_ms() const {
  if (pasting_) return last_byte_ms_ + paste_silence_ms;
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + escape_delay_ms_;
}

std::vector<InputEvent> KeyDecoder::expire() {
  std::vector<InputEvent> out;
  if (pasting_) end_paste(out);
  for (InputEvent& event : decode(true)) out.push_back(std::move(event));
  discarding_ = false;
  return out;
}

// Pasted bytes up to the end mark, which ends the paste; a part of the mark
// at the end of the bytes waits for the rest of it.
std::size_t KeyDecoder::take_pasted(std::string_view bytes, std::vector<InputEvent>& out) {
  const std::size_t end = bytes.find(paste_end);
  const std::size_t length = end != std::string_view::npos ? end : bytes.size() - partial_mark_at_end(bytes, paste_end);
  pasted_.append(bytes.substr(0, std::min(length, paste_limit - std::min(paste_limit, pasted_.size()))));
  if (end == std::string_view::npos) return length;
  end_paste(out);
  return end + paste_end.size();
}

void KeyDecoder::end_paste(std::vector<InputEvent>& out) {
  pasting_ = false;
  std::string text = pasted_text(pasted_);
  pasted_.clear();
  if (!text.empty()) out.push_back(InputEvent::of_paste(std::move(text)));
}

// Drops the bytes of a runaway sequence up to and with its final byte; a
// byte that can be neither ends it and is read anew.
void KeyDecoder::discard_runaway() {
  std::size_t at = 0;
  while (at < pending_.size() && is_sequence_body(pending_[at])) ++at;
  if (at < pending_.size()) {
    discarding_ = false;
    if (is_sequence_final(pending_[at])) ++at;
  }
  pending_.erase(0, at);
}

std::vector<InputEvent> KeyDecoder::decode(bool settle) {
  std::vector<InputEvent> out;
  if (discarding_) discard_runaway();
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(pos);
    if (pasting_) {
      const std::size_t pasted = take_pasted(rest, out);
      if (pasted == 0) break;
      pos += pasted;
      continue;
    }
    std::size_t used = take_sequence(rest, out);
    if (used == 0 && rest.size() >= max_sequence) {
      // Too long to be a real sequence: what follows of it is dropped too.
      pending_.erase(0, pos + rest.size());
      discarding_ = true;
      pos = 0;
      discard_runaway();
      continue;
    }
    if (used == 0) {
      if (!settle) break;
      if (rest[0] == escape && rest.size() <= 2) {
        add_key(out, key_code::escape);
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
  if (first != key_code::escape) {
    // NUL would pose as the start of an extended key.
    if (first == 0x7F) {
      add_key(out, key_code::backspace);
    } else if (first != 0) {
      add_key(out, first);
    }
    return 1;
  }
  if (bytes.size() < 2) return 0;
  if (bytes.starts_with(paste_start)) {
    pasting_ = true;
    return paste_start.size();
  }
  if (bytes[1] == '[' || bytes[1] == 'O') return take_csi(bytes, out);
  if (const auto scan_code = alt_scan(bytes[1])) {
    add_extended(out, *scan_code);
    return 2;
  }
  // Esc with another key after it: both keys, in order.
  add_key(out, key_code::escape);
  return 1;
}

// ESC [ or ESC O, parameter and intermediate bytes, a final byte.
std::size_t KeyDecoder::take_csi(std::string_view bytes, std::vector<InputEvent>& out) {
  const bool ss3 = bytes[1] == 'O';
  if (bytes.size() < 3) return 0;
  if (!ss3 && bytes[2] == 'M') {
    if (bytes.size() < 6) return 0;
    const auto value = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]) - 32; };
    take_x10_mouse(value(3), value(4), value(5), out);
    return 6;
  }
  if (!ss3 && bytes[2] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (bytes.size() < 4) return 0;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') add_extended(out, function_key(bytes[3] - 'A').plain);
    return 4;
  }
  std::size_t at = 2;
  while (at < bytes.size() && is_sequence_body(bytes[at])) ++at;
  if (at == bytes.size()) return 0;
  const char final = bytes[at];
  // A byte that cannot end a sequence cuts it off; the byte itself is read anew.
  if (!is_sequence_final(final)) return at;
  if (at >= max_sequence) return at + 1;
  const std::string_view params = bytes.substr(2, at - 2);
  if (ss3 && params.empty() && final == 'M') {
    add_key(out, key_code::enter);
  } else if (ss3 && params.empty() && keypad_char(final) != '\0') {
    add_key(out, static_cast<std::uint8_t>(keypad_char(final)));
  } else if (!ss3 && !params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {
    take_sgr_mouse(params.substr(1), final == 'M', out);
  } else if (!ss3 && final == 'Z' && params.empty()) {
    add_extended(out, scan::shift_tab);
  } else if (!ss3 || final != '~') {
    take_key_sequence(params, final, out);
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
