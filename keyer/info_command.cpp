/*
 * Prints a summary of one image and a table of its slots, then reports through the exit status
 * whether the image is sound. run_info reads and decodes the image once and hands both results to
 * the two printing steps, so the sizes, checksums and texts describe the same bytes. Slots without
 * signal or text are gathered during the table loop and listed after it as ranges.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "characters.h"
#include "command_error.h"
#include "commands.h"
#include "decoder.h"
#include "image_report.h"
#include "input_file.h"

namespace {
// %g drops trailing zeros, so 100 prints as "100 ms" and 62.5 as "62.5 ms".
std::string milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g ms", ms);
  return text;
}

std::string seconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000);
  return text;
}

void print_summary(const InfoOptions& options, const EpromImage& image, const DecodedImage& decoded, std::ostream& out) {
  out << input_name(options.image) << '\n';
  out << "  size        " << size_report(image) << '\n';
  out << "  CRC-32      " << hex_number(crc32_of(image.bytes), 8) << checksum_coverage(image) << '\n';
  out << "  byte sum    " << hex_number(byte_sum_of(image.bytes), 4) << checksum_coverage(image) << '\n';
  out << "  letter gap  " << describe_style(decoded.style) << '\n';
  out << "  unit        " << milliseconds(options.unit_ms) << '\n';
}

// Runs of slot numbers: "3-17, 20, 22-128".
std::string slot_ranges(const std::vector<int>& numbers) {
  // The numbers must ascend, or a run is broken up. For 3, 4, 5, 20 the first pass moves end to
  // index 3 and writes "3-5"; the next starts there and writes "20".
  std::string ranges;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t end = i + 1;
    while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1) ++end;
    if (!ranges.empty()) ranges += ", ";
    ranges += std::to_string(numbers[i]);
    if (end - i > 1) ranges += "-" + std::to_string(numbers[end - 1]);
    i = end;
  }
  return ranges;
}

// The time a slot plays in DATPLAY and wav: up to the 31st silent unit in
// a row or the end of the bank.
double play_ms(const EpromImage& image, Slot slot, double unit_ms) {
  return play_extent(slot_plane(image, slot)).units * unit_ms;
}

void print_slots(const InfoOptions& options, const EpromImage& image, const DecodedImage& decoded, std::ostream& out) {
  char row[128];
  std::snprintf(row, sizeof row, "%4s %4s %5s %6s %9s  ", "bank", "bit", "slot", "units", "time");
  const std::string heading = row;
  // The heading is 34 columns wide, so a width of 80 leaves 46 for the text. Comparing before
  // subtracting keeps a narrow terminal from wrapping the unsigned result around; 4 columns are
  // the least.
  const std::size_t text_width = options.width > static_cast<int>(heading.size() + 4)
                                     ? static_cast<std::size_t>(options.width) - heading.size()
                                     : 4;
  out << '\n' << heading << "text\n";
  std::vector<int> empty;
  for (int index = 0; index < slot_count; ++index) {
    const Slot slot = Slot::of_index(index);
    const DecodedText& text = decoded.slots[static_cast<std::size_t>(index)];
    if (text.end_unit == 0 && text.text.empty()) {
      empty.push_back(slot.number());
      continue;
    }
    // The end is capped because the units column must not show more than a bank holds.
    std::snprintf(row, sizeof row, "%4d %4d %5d %6d %9s  ", slot.bank, slot.bit, slot.number(),
                  std::min(text.end_unit, units_per_bank), seconds(play_ms(image, slot, options.unit_ms)).c_str());
    out << row << shortened_text(text.text, text_width) << '\n';
  }
  if (!empty.empty()) out << "empty slots: " << slot_ranges(empty) << '\n';
  if (const std::size_t problems = decoded.problem_count())
    out << problems << " places cannot be read; keyer decode names them\n";
}
}  // namespace

int run_info(const InfoOptions& options, std::ostream& out) {
  const EpromImage image = read_image(options.image, options.input_format);
  const DecodedImage decoded = decode_image(image);
  print_summary(options, image, decoded, out);
  print_slots(options, image, decoded, out);
  // The report is printed in full first; a bad image changes the status, not the output.
  return is_tastel_image(image, decoded) ? exit_status::ok : exit_status::bad_data;
}
