#include "speed_setting.h"

#include <array>
#include <string>
#include <string_view>

#include "console.h"
#include "cp437.h"
#include "tone.h"

std::int32_t unit_delay_ms = default_unit_ms;

namespace {
constexpr std::int32_t delay_step_ms = 5, shortest_delay_ms = 5, longest_delay_ms = 100000;

// Three silent units, dah, three dits, dah, five silent units. It ends
// silent, so the tone is off after every pass.
constexpr std::string_view test_signal = "000111010101011100000";
std::array<bool, test_signal.size()> test_pattern;

constexpr const char* credit_line = "DATPLAY spielt TASTEL.DAT ab  *  Kontakt: siehe Begleitheft";
constexpr std::string_view speed_prompt = "Geschwindigkeit einstellen (+,-,0 = Ende) -> ";

void build_test_pattern() {
  for (std::size_t i = 0; i < test_signal.size(); ++i) test_pattern[i] = test_signal[i] == '1';
}

void draw_speed_screen() {
  clear_screen();
  move_cursor(10, 4);
  set_colour(colour::light_red);
  put_text(cp437(credit_line));
  set_colour(colour::white);
  move_cursor(10, 10);
  put_text(speed_prompt);
}

void play_test_pass() {
  for (bool key_down : test_pattern) {
    if (key_down) {
      tone_on(tone_hz);
    } else {
      tone_off();
    }
    wait_ms(unit_delay_ms);
  }
}

// The six blanks wipe out the tail of a longer value shown before.
void show_speed() {
  move_cursor(10, 10);
  put_text(speed_prompt);
  put_text(std::to_string(unit_delay_ms));
  put_text("      ");
}

// Every key redisplays the line; scan codes of extended keys arrive as keys
// of their own and are judged like characters.
void take_key(int key) {
  if (key == '+') unit_delay_ms -= delay_step_ms;
  if (unit_delay_ms < shortest_delay_ms) unit_delay_ms = shortest_delay_ms;
  if (key == '-') unit_delay_ms += delay_step_ms;
  if (unit_delay_ms > longest_delay_ms) unit_delay_ms = longest_delay_ms;
  show_speed();
}
}  // namespace

void set_speed() {
  build_test_pattern();
  draw_speed_screen();
  for (;;) {
    play_test_pass();
    if (!key_waiting()) continue;
    const int key = read_key();
    take_key(key);
    if (key == '0') return;
  }
}
