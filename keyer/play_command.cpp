/*
 * Runs the play command: the options become a plan, the plan is played on the sound device with a
 * status line beside it, and the signal that ended the play becomes the exit code. The plan is
 * made first, so bad options or an unreadable image fail before signals are held or the device is
 * opened.
 */
#include <string>
#include <vector>

#include "command_error.h"
#include "commands.h"
#include "live_play.h"
#include "play_plan.h"
#include "play_status.h"
#include "plain_lines.h"

namespace {
// The text of --text as the import takes a line, its warnings named by
// the option.
std::string text_of_option(const std::string& utf8, std::ostream& err) {
  std::vector<LineWarning> warnings;
  std::size_t taken = 0;
  const std::string text = imported_text(utf8, 1, taken, warnings);
  for (const LineWarning& warning : warnings)
    err << "--text:" << (warning.column > 0 ? std::to_string(warning.column) + ":" : "") << " " << warning.message
        << '\n';
  return text;
}

PlayPlan plan_of(const PlayOptions& options, std::ostream& err) {
  // A text wins over BANK and BIT, which are then not looked at; without one both are needed.
  if (options.text) return plan_of_text(text_of_option(*options.text, err), options.long_gaps);
  if (!options.bank || !options.bit)
    throw CommandError(exit_status::bad_usage,
                       "play: BANK and BIT are required, or --text (keyer play --help shows the usage)");
  return plan_of_slot(read_image(options.image, options.input_format), {*options.bank, *options.bit});
}

// The shell's convention for a run ended by a signal: SIGINT, which is 2, gives 130.
int exit_code_of(int signal) { return signal == 0 ? exit_status::ok : 128 + signal; }
}  // namespace

int run_play(const PlayOptions& options, std::ostream& err) {
  const PlayPlan plan = plan_of(options, err);
  // Declared before the sound, so it is destroyed after it and the signals stay held until the
  // sound is gone.
  const StopSignalsHeld stops;
  const std::unique_ptr<Sound> sound = open_sound();
  if (!sound) throw CommandError(exit_status::bad_data, "no sound device: ALSA has no default device to play on");
  PlayStatus status(err, plan, options.unit_ms, options.status_width);
  const bool shown = options.status_width > 0;
  const int signal = play_live(*sound, plan, options.unit_ms, stops, [&](int unit, double elapsed_ms) {
    if (shown) status.show(unit, elapsed_ms);
  });
  if (shown) status.clear();
  return exit_code_of(signal);
}
