/*
 * Converts a text file to an image file and reports one table row per slot. run_convert checks the
 * destination before it reads or writes anything, so a refusal leaves the existing file untouched.
 * It then reads the texts, converts them, writes the image in the chosen format and prints the
 * table last.
 */
#include <cstdio>
#include <string>

#include "characters.h"
#include "command_error.h"
#include "commands.h"
#include "conversion.h"
#include "eprom_image.h"
#include "image_formats.h"
#include "input_file.h"
#include "output_file.h"
#include "text_lines.h"

namespace {
// Cut at unit 4095, or after the 255 bytes the converter reads of a line.
std::string cut_column(const SlotConversion& slot, std::uint64_t line_length) {
  // A cut by the encoder takes precedence over a long line, as it came earlier in the text. The
  // index counts from 0, the column from 1.
  if (slot.cut) return "at character " + std::to_string(slot.cut->index + 1) + " '" + shown_character(slot.cut->ch) + "'";
  // A line of 300 bytes shows "255 of 300 read".
  if (line_length > converter_line_length)
    return std::to_string(converter_line_length) + " of " + std::to_string(line_length) + " read";
  return "";
}

// Three skipped characters of two kinds, such as "#%#", give "3: # %".
std::string skipped_column(const SlotConversion& slot) {
  if (slot.skipped_count == 0) return "";
  std::string column = std::to_string(slot.skipped_count) + ":";
  for (const char ch : slot.skipped) column += " " + shown_character(static_cast<std::uint8_t>(ch));
  return column;
}

// A minimum width: a longer entry pushes the last column to the right and is not shortened.
constexpr int cut_width = 22;

std::string table_row(const std::string& bank, const std::string& bit, const std::string& slot,
                      const std::string& units, const std::string& cut, const std::string& skipped) {
  char row[256];
  std::snprintf(row, sizeof row, "%4s %4s %5s %6s  %-*s", bank.c_str(), bit.c_str(), slot.c_str(), units.c_str(),
                cut_width, cut.c_str());
  // The skipped list is appended outside the fixed buffer because it can outgrow it. Trailing
  // blanks, left by the padding when nothing was skipped, are then removed.
  std::string line = row + skipped;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + '\n';
}

void print_table(const Conversion& conversion, const FileTexts& read, std::ostream& out) {
  out << table_row("bank", "bit", "slot", "units", "cut", "skipped");
  for (int index = 0; index < slot_count; ++index) {
    const Slot slot = Slot::of_index(index);
    const SlotConversion& converted = conversion.slots[static_cast<std::size_t>(index)];
    out << table_row(std::to_string(slot.bank), std::to_string(slot.bit), std::to_string(slot.number()),
                     std::to_string(converted.end_unit), cut_column(converted, read.lengths[static_cast<std::size_t>(index)]),
                     skipped_column(converted));
  }
}
// An image of 65536 bytes, or a HEX or S-record file of one, is what
// convert writes: such a file may be replaced, any other only with --force.
bool is_image_file(const std::filesystem::path& path) {
  // The error code overload makes a path that cannot be examined count as no image instead of
  // throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  try {
    return read_image(path).right_size();
  } catch (const CommandError&) {
    // A file that read_image rejects is simply no image here; its message is dropped and
    // check_output gives its own.
    return false;
  }
}

void check_output(const ConvertOptions& options) {
  if (is_standard_stream(options.image)) return;
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // existing and needs --force.
  if (!std::filesystem::exists(std::filesystem::symlink_status(options.image, error))) return;
  // Compares the files and not the spelling of the paths, so a link to the text file is caught
  // too. This comes before the --force test, which therefore cannot override it.
  if (!is_standard_stream(options.texts) && std::filesystem::equivalent(options.texts, options.image, error))
    fail_on(options.image, "is the text file being converted; the image must go elsewhere");
  if (!options.force && !is_image_file(options.image))
    fail_on(options.image, "exists and is no image of 65536 bytes; --force replaces it");
}
}  // namespace

int run_convert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  check_output(options);
  const FileTexts read = read_converter_texts(options.texts);
  const Conversion conversion = convert_texts(read.texts, options.long_gaps);
  // A format given as an option wins over the name, though value_or has format_for_name evaluated
  // either way.
  const ImageFormat format = options.output_format.value_or(format_for_name(options.image));
  if (format == ImageFormat::binary) {
    write_output_file(options.image, conversion.image, true, out);
  } else {
    write_output_file(options.image, text_image(conversion.image, format), true, out);
  }
  // With the image on standard output the table goes to err, or its rows would mix with the image
  // data.
  if (!options.quiet) print_table(conversion, read, is_standard_stream(options.image) ? err : out);
  return exit_status::ok;
}
