#include <stdexcept>
#include <string>

#include "command_error.h"
#include "commands.h"
#include "eprom_image.h"
#include "output_file.h"
#include "sound_file.h"

namespace {
// The player reads a bank wherever a binary file holds it, whatever its
// size; a text file's missing addresses are erased bytes.
void check_bank_in_file(const WavOptions& options, const EpromImage& image) {
  const std::size_t end = bank_offset(static_cast<std::int16_t>(options.bank)) + units_per_bank;
  if (image.format != ImageFormat::binary || image.held >= end) return;
  fail_on(options.image, std::to_string(image.file_size) + " bytes end before bank " + std::to_string(options.bank) +
                             " does, at byte " + std::to_string(end));
}
}  // namespace

int run_wav(const WavOptions& options) {
  const std::optional<int> format = sound_format_for(options.output);
  if (!format)
    fail_on(options.output, "the name of a sound file must end in .wav, .flac or .ogg", exit_status::bad_usage);
  if (options.sound.tone_hz * 2 >= options.sound.rate)
    throw CommandError(exit_status::bad_usage, "a tone of " + std::to_string(options.sound.tone_hz) +
                                                   " Hz needs a rate above " +
                                                   std::to_string(2 * options.sound.tone_hz) + " Hz");
  refuse_existing(options.output, options.force);
  const EpromImage image = read_image(options.image, options.input_format);
  check_bank_in_file(options, image);
  const std::vector<std::int16_t> samples = render_play(slot_plane(image, {options.bank, options.bit}), options.sound);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = encode_sound(samples, options.sound.rate, *format);
  } catch (const std::runtime_error& refused) {
    fail_on(options.output, std::string("cannot be encoded: ") + refused.what());
  }
  write_output_file(options.output, bytes, options.force);
  return exit_status::ok;
}
