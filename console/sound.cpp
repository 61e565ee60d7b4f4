#include "sound.h"

#include <chrono>

std::unique_ptr<Sound> open_sound() { return nullptr; }

double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
