#include "speed_setting.h"

#include <string>
#include <string_view>

#include "console.h"
#include "cp437.h"
#include "tone.h"

namespace {
constexpr std::int32_t delay_step_ms = 5, shortest_delay_ms = 5, longest_delay_ms = 100000;

// Three silent units, dah, three dits, dah, five silent units. It ends
// silent, so the tone is off after every pass.
constexpr std::string_view test_signal = "000111010101011100000";

constexpr const char* credit_line = "DATPLAY spielt TASTEL.DAT ab  *  Kontakt: siehe Begleitheft";
constexpr std::string_view speed_prompt = "Geschwindigkeit einstellen (+,-,0 = Ende) -> ";

void draw_speed_screen() {
  clear_screen();
  move_cursor(10, 4);
  set_colour(colour::light_red);
  put_text(cp437(credit_line));
  set_colour(colour::white);
  move_cursor(10, 10);
  put_text(speed_prompt);
}

void play_test_pass(std::int32_t unit_ms) {
  for (const char unit : test_signal) {
    if (unit == '1') {
      tone_on(tone_hz);
    } else {
      tone_off();
    }
    wait_ms(unit_ms);
  }
}

// The six blanks wipe out the tail of a longer value shown before.
void show_speed(std::int32_t unit_ms) {
  move_cursor(10, 10);
  put_text(speed_prompt);
  put_text(std::to_string(unit_ms));
  put_text("      ");
}

// Every key redisplays the line; scan codes of extended keys arrive as keys
// of their own and are judged like characters.
std::int32_t take_key(int key, std::int32_t unit_ms) {
  if (key == '+') unit_ms -= delay_step_ms;
  if (unit_ms < shortest_delay_ms) unit_ms = shortest_delay_ms;
  if (key == '-') unit_ms += delay_step_ms;
  if (unit_ms > longest_delay_ms) unit_ms = longest_delay_ms;
  show_speed(unit_ms);
  return unit_ms;
}
}  // namespace

std::int32_t set_speed(std::int32_t unit_ms) {
  draw_speed_screen();
  for (;;) {
    play_test_pass(unit_ms);
    if (!key_waiting()) continue;
    const int key = read_key();
    unit_ms = take_key(key, unit_ms);
    if (key == '0') return unit_ms;
  }
}
