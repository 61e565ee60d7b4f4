#include <string>

#include "characters.h"
#include "commands.h"
#include "decoder.h"
#include "image_report.h"
#include "morse.h"
#include "visible_text.h"

namespace {
struct PlaneDifference {
  int first_unit = -1;
  bool before_texts = false;  // in units 0..4
  bool in_last_unit = false;  // in unit 4095
  bool any() const { return first_unit >= 0; }
};

PlaneDifference compare_planes(const UnitPlane& first, const UnitPlane& second) {
  PlaneDifference difference;
  for (int unit = 0; unit < units_per_bank; ++unit) {
    if (first[static_cast<std::size_t>(unit)] == second[static_cast<std::size_t>(unit)]) continue;
    if (difference.first_unit < 0) difference.first_unit = unit;
    if (unit < first_text_unit) difference.before_texts = true;
    if (unit == unit_limit) difference.in_last_unit = true;
  }
  return difference;
}

struct NamedImage {
  const std::filesystem::path& path;
  EpromImage image;
  DecodedImage decoded;
};

void print_slot(Slot slot, const PlaneDifference& difference, const NamedImage& first, const NamedImage& second,
                std::ostream& out) {
  out << slot_name(slot) << ": first difference at unit " << difference.first_unit << '\n';
  if (difference.before_texts) out << "  differs in units 0..4, before any text\n";
  if (difference.in_last_unit) out << "  differs in unit 4095, after any text\n";
  const auto index = static_cast<std::size_t>(slot.number() - 1);
  for (const NamedImage* named : {&first, &second})
    out << "  " << visible_text(named->path.string()) << ": " << shown_text(named->decoded.slots[index].text) << '\n';
}
}  // namespace

int run_diff(const DiffOptions& options, std::ostream& out) {
  NamedImage first{options.first, read_image(options.first), {}};
  NamedImage second{options.second, read_image(options.second), {}};
  first.decoded = decode_image(first.image);
  second.decoded = decode_image(second.image);
  bool different = false;
  if (first.image.file_size != second.image.file_size) {
    out << "size: " << visible_text(options.first.string()) << " " << first.image.file_size << " bytes, "
        << visible_text(options.second.string())
        << " " << second.image.file_size << " bytes\n";
    different = true;
  }
  int slots = 0;
  for (int index = 0; index < slot_count; ++index) {
    const Slot slot = Slot::of_index(index);
    const PlaneDifference difference = compare_planes(slot_plane(first.image, slot), slot_plane(second.image, slot));
    if (!difference.any()) continue;
    print_slot(slot, difference, first, second, out);
    ++slots;
  }
  if (slots > 0) out << slots << (slots == 1 ? " slot differs\n" : " slots differ\n");
  return different || slots > 0 ? 1 : 0;
}
