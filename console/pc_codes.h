// The PC's own numbers: the key codes that read_key gives, the scan codes
// that follow a 0 for an extended key, the 16 text colours, and the input
// event that carries keys, mouse buttons and pastes through the console.
#pragma once

#include <cstdint>
#include <string>

// Character codes of keys that the programs name.
namespace key_code {
inline constexpr std::uint8_t extended = 0;  // a scan code follows
inline constexpr std::uint8_t ctrl_c = 3, ctrl_d = 4, ctrl_e = 5, bell = 7, backspace = 8, tab = 9;
inline constexpr std::uint8_t line_feed = 10, enter = 13, ctrl_q = 17, ctrl_r = 18, ctrl_s = 19;
inline constexpr std::uint8_t ctrl_w = 23, ctrl_x = 24, ctrl_z = 26, escape = 27;
}  // namespace key_code

// Scan codes of the extended keys (the second code after a 0), as the PC
// keyboard gives them.
namespace scan {
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t f1 = 59, f10 = 68;
inline constexpr std::uint8_t home = 71, up = 72, page_up = 73, left = 75, right = 77;
inline constexpr std::uint8_t end = 79, down = 80, page_down = 81, insert = 82, del = 83;
// F1..F10 with a modifier: the first of ten codes each.
inline constexpr std::uint8_t shift_f1 = 84, ctrl_f1 = 94, alt_f1 = 104;
inline constexpr std::uint8_t ctrl_left = 115, ctrl_right = 116, ctrl_end = 117, ctrl_page_down = 118;
inline constexpr std::uint8_t ctrl_home = 119, ctrl_page_up = 132;
inline constexpr std::uint8_t f11 = 133, f12 = 134, shift_f11 = 135, shift_f12 = 136;
inline constexpr std::uint8_t ctrl_f11 = 137, ctrl_f12 = 138, alt_f11 = 139, alt_f12 = 140;
inline constexpr std::uint8_t ctrl_up = 141, ctrl_down = 145, ctrl_insert = 146, ctrl_del = 147;
inline constexpr std::uint8_t alt_home = 151, alt_up = 152, alt_page_up = 153, alt_left = 155;
inline constexpr std::uint8_t alt_right = 157, alt_end = 159, alt_down = 160, alt_page_down = 161;
inline constexpr std::uint8_t alt_insert = 162, alt_del = 163;
}  // namespace scan

// The 16 PC text colours; a PC attribute is background * 16 + foreground.
namespace colour {
inline constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, light_grey = 7;
inline constexpr int dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11, light_red = 12;
inline constexpr int light_magenta = 13, yellow = 14, white = 15;
}  // namespace colour

enum class MouseButton : std::uint8_t { left, right, middle };

// One event of the input queue: a key byte (an extended key arrives as two
// events, 0 and then its scan code), a mouse button going down or up, or a
// paste: text the terminal marked as pasted, in code page 437 bytes with
// each line break as '\n'.
struct InputEvent {
  enum class Kind : std::uint8_t { key, mouse_press, mouse_release, paste };
  Kind kind = Kind::key;
  std::uint8_t key = 0;
  MouseButton button = MouseButton::left;
  int column = 0, row = 0;  // 1-based screen cell of a mouse event
  std::string text;         // of a paste

  static InputEvent of_key(std::uint8_t byte) { return {Kind::key, byte, MouseButton::left, 0, 0, {}}; }
  static InputEvent of_paste(std::string pasted) { return {Kind::paste, 0, MouseButton::left, 0, 0, std::move(pasted)}; }
  bool is_key() const { return kind == Kind::key; }
  bool is_mouse() const { return kind == Kind::mouse_press || kind == Kind::mouse_release; }
  bool operator==(const InputEvent&) const = default;
};
