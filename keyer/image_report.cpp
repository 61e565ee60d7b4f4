/*
 * Turns the facts of a loaded image and its decoded slots into the phrases the image commands
 * print, and decides whether the image passes as the converter's own. The functions share no state
 * but build on each other: size_report hands a binary of the wrong size to size_problem, which
 * describes surplus bytes through tail_report. Text formats take separate branches, since the size
 * of their file does not tell how many addresses they give.
 */
#include "image_report.h"

#include "characters.h"

bool is_tastel_image(const EpromImage& image, const DecodedImage& decoded) {
  return image.right_size() && decoded.problem_count() == 0;
}

namespace {
std::string format_name(ImageFormat format) {
  return format == ImageFormat::intel_hex ? "Intel HEX" : format == ImageFormat::srecord ? "S-record" : "binary";
}
}  // namespace

// Expects a wrong size: an image of exactly image_size would fall through to the wording for
// surplus bytes, so size_report tests right_size() first. A file of 40000 bytes is 25536 short of
// 65536.
std::string size_problem(const EpromImage& image) {
  const std::string size = std::to_string(image.file_size) + " bytes, not " + std::to_string(image_size);
  if (image.file_size < image_size)
    return size + "; the " + std::to_string(image.missing()) + " missing bytes are read as erased (0xFF)";
  return size + "; the bytes after the first " + std::to_string(image_size) + " are left out: " +
         tail_report(image.tail);
}

std::string size_report(const EpromImage& image) {
  if (image.format == ImageFormat::binary)
    return image.right_size() ? std::to_string(image_size) + " bytes, right for a 27C512" : size_problem(image);
  const std::string text = format_name(image.format) + ", " + std::to_string(image.file_size) + " bytes; ";
  if (image.missing() == 0) return text + "every address of a 27C512 given";
  return text + std::to_string(image.held) + " addresses given, the other " + std::to_string(image.missing()) +
         " read as erased (0xFF)";
}

std::string missing_report(const EpromImage& image) {
  if (image.format == ImageFormat::binary || image.missing() == 0) return "";
  return std::to_string(image.missing()) + " addresses the " + format_name(image.format) +
         " file does not give are read as erased (0xFF)";
}

std::string tail_report(const DumpTail& tail) {
  const std::string bytes = std::to_string(tail.size) + (tail.size == 1 ? " byte" : " bytes");
  // The erased test comes before the repeat test, so a tail of nothing but 0xFF is called erased
  // even if the image before it is blank too. A tail of 1000 bytes with 990 erased, and no repeat,
  // gives "1000 bytes, 10 of them other than 0xFF".
  if (tail.erased == tail.size) return bytes + ", all erased (0xFF)";
  if (tail.repeats_image) return bytes + " that repeat the first " + std::to_string(image_size);
  return bytes + ", " + std::to_string(tail.size - tail.erased) + " of them other than 0xFF";
}

std::string checksum_coverage(const EpromImage& image) {
  if (image.format != ImageFormat::binary) {
    const std::string erased = image.missing() == 0 ? "" : ", " + std::to_string(image.missing()) + " of them erased";
    return " (of addresses 0x0000-0xFFFF" + erased + ")";
  }
  if (image.file_size > image_size) return " (of the first " + std::to_string(image_size) + " bytes)";
  if (image.file_size < image_size)
    return " (of the file's " + std::to_string(image.file_size) + " bytes and " + std::to_string(image.missing()) +
           " erased bytes after them)";
  return "";
}

std::vector<std::string> problem_lines(const DecodedImage& decoded) {
  std::vector<std::string> lines;
  for (int index = 0; index < slot_count; ++index) {
    const Slot slot = Slot::of_index(index);
    for (const PlaneProblem& problem : decoded.slots[static_cast<std::size_t>(index)].problems)
      lines.push_back("bank " + std::to_string(slot.bank) + ", bit " + std::to_string(slot.bit) + ", unit " +
                      std::to_string(problem.unit) + ": " + problem_reason(problem, decoded.letter_gap));
  }
  return lines;
}

std::string slot_name(Slot slot) {
  return "bank " + std::to_string(slot.bank) + ", bit " + std::to_string(slot.bit) + " (slot " +
         std::to_string(slot.number()) + ")";
}

// CP437 has one byte per character, so size() counts columns, and cutting before shown_text cannot
// split a character. At width 10 a text of 12 characters keeps 9 and the ellipsis takes the tenth
// column.
std::string shortened_text(const std::string& cp437_text, std::size_t width) {
  if (cp437_text.size() <= width) return shown_text(cp437_text);
  if (width == 0) return "";
  return shown_text(cp437_text.substr(0, width - 1)) + "\u2026";
}
