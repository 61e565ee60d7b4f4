// The comparison for the benchmark: a tone that switches when the audio
// thread sees the event, at the clock's time, ignoring the time stamp. It
// keeps the same device, pacing and phase-continuous sine as the real one.
#pragma once

#include <memory>

#include "sound.h"

std::unique_ptr<Sound> open_naive_sound();
