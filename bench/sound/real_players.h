// The real DATPLAY binary as a user runs it (on a pseudo-terminal, the speed
// set with '+', a bank and a bit chosen), beside Debian's cw keying the same
// text at the same unit, each into a stand-in card of its own at the rate it
// asks for, all at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tmux_session.h"

// Without a load, then under load_per_core busy loops on every core (none
// for 0).
void compare_real_players(const std::vector<double>& unit_lengths, double seconds, int load_per_core,
                          const std::filesystem::path& dir);

// The pieces shared with the runs through a sound server.

// DATPLAY's speed setting starts at this unit.
constexpr double datplay_start_unit_ms = 130;

// The word repeated, so that its plane lasts a little longer than seconds.
std::string text_for(double unit_ms, double seconds);
// The text on bank 0, bit 0, as TASTEL lays it out.
std::string image_of(const std::string& text);
// The units DATPLAY plays of that bank, '1' key down.
std::string played_units(const std::string& image);

// DATPLAY in dir on the image, its speed set to unit_ms and bank 0 chosen:
// it waits at the bit prompt. Null when it did not get there.
std::unique_ptr<TmuxSession> datplay_at_bit_prompt(const std::filesystem::path& dir, const std::string& image,
                                                   double unit_ms, const TmuxSession::Environment& env);
// Out of DATPLAY from the bit prompt: whether it ended with 0.
bool quit_datplay(TmuxSession& datplay);

bool cw_installed();
// cw keys whole words per minute: the unit it plays for unit_ms.
double cw_unit_ms(double unit_ms);
// cw keying the text file at unit_ms through ALSA's default device, or
// through the PulseAudio server that PULSE_SERVER names, as cw asks for
// wherever it finds one.
enum class CwOutput { alsa_default, pulseaudio };
std::vector<std::string> cw_command(const std::filesystem::path& text, double unit_ms, CwOutput output);
