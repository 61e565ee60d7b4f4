/*
 * Builds Morse-like rhythms from a fixed seed, so a given length repeats exactly, and keys them
 * into a Sound at absolute times.
 */
#include "keying.h"

#include <chrono>
#include <thread>

std::string morse_like_plane(std::size_t units) {
  std::string plane;
  unsigned noise = 2026;
  auto next = [&noise](unsigned range) {
    noise = noise * 1103515245u + 12345u;
    return (noise >> 16) % range;
  };
  while (plane.size() + 8 < units) {
    plane += std::string(next(2) ? 3 : 1, '1');
    const unsigned gap = next(8);
    plane += std::string(gap < 5 ? 1 : gap < 7 ? 3 : 7, '0');
  }
  // The last pass can overshoot: for 1000 units it may start at 991 and add ten, hence the cut to
  // 999.
  plane.resize(units - 1);
  return plane + '0';
}

void sleep_until_ms(double ms) {
  const double left = ms - steady_ms();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
}

void tone_in_real_time(Sound& sound, double at_ms, int hz) {
  sleep_until_ms(at_ms - console_lead_ms);
  sound.tone(at_ms, hz);
  sound.given_until(at_ms);
}

void key_in_real_time(Sound& sound, const std::string& units, double unit_ms) {
  // The 20 ms equal console_lead_ms, so the first event is due at once.
  const double start = steady_ms() + 20;
  for (std::size_t unit = 0; unit <= units.size(); ++unit)
    tone_in_real_time(sound, start + static_cast<double>(unit) * unit_ms,
                      unit < units.size() && units[unit] == '1' ? keying_hz : 0);
}
