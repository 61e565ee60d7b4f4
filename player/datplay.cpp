#include "datplay.h"

#include "console.h"
#include "cp437.h"
#include "playback.h"
#include "speed_setting.h"
#include "tone.h"

namespace {
constexpr std::int32_t open_failure_pause_ms = 5000;
constexpr std::int16_t back_to_bank_prompt = -1;

bool selects_bank(std::int16_t bank) { return bank >= 0 && bank <= 15; }

// Without an image the run still goes on: the first bank answer then ends it
// with the error for a file that is not open.
void open_image_or_warn(Player& player) {
  if (open_image(player)) return;
  put_line(cp437("Fehler beim Öffnen von TASTEL.DAT!!"));
  wait_ms(open_failure_pause_ms);
}

// The bank stays in memory while its bits are played.
void play_bits_of(const Player& player, std::int16_t bank, std::int32_t unit_ms) {
  for (;;) {
    const std::int16_t bit = ask_bit(bank);
    if (bit == back_to_bank_prompt) return;
    play_bit(player, bit, unit_ms);
  }
}
}  // namespace

void datplay_main() {
  Player player;
  open_image_or_warn(player);
  const std::int32_t unit_ms = set_speed(default_unit_ms);
  for (;;) {
    const std::int16_t bank = ask_bank();
    if (!selects_bank(bank)) break;
    load_bank(player, bank);
    play_bits_of(player, bank, unit_ms);
  }
  close_image(player);
}
