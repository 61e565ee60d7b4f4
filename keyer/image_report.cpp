#include "image_report.h"

#include "characters.h"

bool is_tastel_image(const EpromImage& image, const DecodedImage& decoded) {
  return image.right_size() && decoded.problem_count() == 0;
}

std::string size_problem(const EpromImage& image) {
  const std::string size = std::to_string(image.file_size) + " bytes, not " + std::to_string(image_size);
  if (image.file_size < image_size) return size + "; the missing bytes are read as key up";
  return size + "; the bytes after the first " + std::to_string(image_size) + " are left out";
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

std::string shortened_text(const std::string& cp437_text, std::size_t width) {
  if (cp437_text.size() <= width) return shown_text(cp437_text);
  if (width == 0) return "";
  return shown_text(cp437_text.substr(0, width - 1)) + "\u2026";
}
