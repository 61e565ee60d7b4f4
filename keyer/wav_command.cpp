/*
 * Renders one bit of one bank of an EPROM image as a sound file. The name, the tone and an
 * existing output are checked before the image is read, and the bank's extent before anything is
 * rendered. The samples then flow from render_play through the callback into the writer, whose
 * finish() delivers the output.
 */
#include <string>

#include "command_error.h"
#include "commands.h"
#include "eprom_image.h"
#include "output_file.h"
#include "plane_sound.h"
#include "sound_file.h"

namespace {
// The player reads a bank wherever a binary file holds it, whatever its
// size; a text file's missing addresses are erased bytes.
void check_bank_in_file(const WavOptions& options, const EpromImage& image) {
  const std::size_t end = bank_offset(static_cast<std::int16_t>(options.bank)) + units_per_bank;
  // The end is one past the bank's last byte, so an image holding exactly that many bytes passes.
  if (image.format != ImageFormat::binary || image.held >= end) return;
  fail_on(options.image, std::to_string(image.file_size) + " bytes end before bank " + std::to_string(options.bank) +
                             " does, at byte " + std::to_string(end));
}
}  // namespace

int run_wav(const WavOptions& options, std::ostream& out) {
  if (!sound_format_for(options.output, 0))
    fail_on(options.output, "the name of a sound file must end in .wav, .flac or .ogg (- for a WAV on standard output)", exit_status::bad_usage);
  // Equality is refused too: 4000 Hz fails at a rate of 8000 and passes at 8001.
  if (options.sound.tone_hz * 2 >= options.sound.rate)
    throw CommandError(exit_status::bad_usage, "a tone of " + std::to_string(options.sound.tone_hz) +
                                                   " Hz needs a rate above " +
                                                   std::to_string(2 * options.sound.tone_hz) + " Hz");
  refuse_existing(options.output, options.force);
  const EpromImage image = read_image(options.image, options.input_format);
  check_bank_in_file(options, image);
  const UnitPlane plane = slot_plane(image, {options.bank, options.bit});
  // The name was accepted above, so there is a format to dereference; the frame count, known by
  // now, can still change which one.
  const int format = *sound_format_for(options.output, play_frames_at_most(plane, options.sound));
  SoundFileWriter file(options.output, options.sound.rate, format, out);
  render_play(plane, options.sound,
              [&file](std::span<const std::int16_t> samples) { file.write(samples); });
  file.finish();
  return exit_status::ok;
}
