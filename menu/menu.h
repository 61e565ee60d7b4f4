// The pull-down menu kit: a tree of framed, shadowed windows with a help
// line, chosen from by keyboard and mouse. Drawn into the console's grid.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

struct Menu;

struct MenuDeleter {
  void operator()(Menu* menu) const;
};
using MenuHandle = std::unique_ptr<Menu, MenuDeleter>;

// Items one below the other; the only way this kit lays out a window.
enum class MenuOrientation { vertical };

// Upper-left, lower-left, upper-right, lower-right, horizontal, vertical
// (code page 437 bytes).
using MenuFrame = std::array<std::uint8_t, 6>;

// PC attributes, in this order.
struct MenuColours {
  std::uint8_t frame, header, body, highlight, selection, help_line, disabled, shadow;
};

struct MenuChoice {
  int key;                  // the chosen item's menu key; 0 when the kit failed
  std::uint8_t ending_key;  // the key that ended the choice (13 for Enter or a click)
};

MenuHandle menu_new();

// Adds a window. The first becomes the top window; each later one hangs from
// the item added last to the window being built. The new window is the one
// being built from now on. Header and labels are code page 437 bytes.
void menu_add_window(Menu& menu, int left, int top, int help_row, MenuOrientation orientation,
                     const MenuFrame& frame, const MenuColours& colours, std::string_view header);
// Growing out of the centre (explode) and its sound are not offered; only the
// shadow switch takes effect.
void menu_window_mode(Menu& menu, bool explode, bool shadow, bool explode_sound);
void menu_window_width(Menu& menu, int width);
// Adds an item behind the last one; it becomes the highlighted item.
void menu_add_item(Menu& menu, std::string_view label, int display_position, int selection_position, int key,
                   std::string_view help);
// The parent of the window being built is built again.
void menu_end_window(Menu& menu);
// Every window's highlight goes to its first-added item.
void menu_reset(Menu& menu);

// Opens the top window if no window is open and takes keys and clicks until
// an item is chosen. The windows stay on the screen until menu_erase.
MenuChoice menu_choose(Menu& menu);
// Closes every open window, innermost first, restoring what lay beneath.
void menu_erase(Menu& menu, bool reset_highlights);

// The mouse: detect_mouse looks for one for the menu (without it, the menu
// works by keyboard alone); menu_enable_mouse lets menu_choose take its
// clicks.
bool detect_mouse(Menu& menu);
void show_pointer();
void menu_enable_mouse(Menu& menu);
