/*
 * Turns an EPROM image back into a file of texts: the image is read and decoded, the texts are
 * written, and only then do the notes on letter gap, size, missing addresses and unreadable places
 * go to err, each led by the input's name.
 */
#include <string>

#include "command_error.h"
#include "commands.h"
#include "decoder.h"
#include "image_report.h"
#include "input_file.h"
#include "output_file.h"
#include "text_slots.h"

int run_decode(const DecodeOptions& options, std::ostream& out, std::ostream& err) {
  const EpromImage image = read_image(options.image, options.input_format);
  const DecodedImage decoded = decode_image(image);
  SlotTexts texts;
  for (std::size_t slot = 0; slot < texts.size(); ++slot) texts[slot] = decoded.slots[slot].text;
  const std::string bytes = text_file_bytes(texts);
  write_output_file(options.texts.value_or("-"), bytes, options.force, out);
  const std::string name = input_name(options.image) + ": ";
  err << name << "letter gap " << describe_style(decoded.style) << '\n';
  if (!image.right_size()) err << name << size_problem(image) << '\n';
  if (const std::string missing = missing_report(image); !missing.empty()) err << name << missing << '\n';
  for (const std::string& line : problem_lines(decoded)) err << name << line << '\n';
  // Unreadable places do not hold back the texts, which are already written when the exit status
  // is chosen here.
  return is_tastel_image(image, decoded) ? exit_status::ok : exit_status::bad_data;
}
