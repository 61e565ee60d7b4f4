/*
 * Compares two images and reports through output and exit status whether they are the same. Both
 * are read first and the differing addresses collected; the quiet answer rests on these and the
 * file sizes alone. Decoding waits until bytes are known to differ and a report is wanted: it
 * shows whether only the letter gap changed, and otherwise supplies the texts printed for each
 * differing slot.
 */
#include <string>
#include <vector>

#include "characters.h"
#include "command_error.h"
#include "commands.h"
#include "decoder.h"
#include "image_report.h"
#include "input_file.h"
#include "morse.h"

// Speaks like cmp and a programmer's verify: every differing byte by its
// address, then what it means for the slots.
namespace {
// `decoded` stays empty after reading; run_diff fills it before the functions that look at texts
// are called.
struct NamedImage {
  std::string name;
  EpromImage image;
  DecodedImage decoded;
};

// A trouble with either file is exit 2, as for cmp: 1 says "different".
NamedImage read_named(const std::filesystem::path& path, std::optional<ImageFormat> format) {
  try {
    return NamedImage{input_name(path), read_image(path, format), {}};
  } catch (const CommandError& error) {
    throw CommandError(exit_status::bad_usage, error.what());
  }
}

std::vector<std::size_t> differing_addresses(const EpromImage& first, const EpromImage& second) {
  // Compares the 65536 bytes in memory, where an address the file left out holds 0xFF: a text file
  // without it matches a binary with 0xFF there. The tail of a long binary is not looked at.
  std::vector<std::size_t> addresses;
  for (std::size_t address = 0; address < image_size; ++address)
    if (first.bytes[address] != second.bytes[address]) addresses.push_back(address);
  return addresses;
}

// "0x1234: 0x5A 0x7A, bank 1, unit 564, bits 1, 5 (slots 10, 14)".
std::string byte_line(std::size_t address, std::uint8_t first, std::uint8_t second) {
  // Address 0x1234 is 4660, which is 1 * 4096 + 564, so bank 1, unit 564. Bytes 0x5A and 0x78
  // differ by 0x22, so bits 1 and 5 are listed.
  const int bank = static_cast<int>(address / units_per_bank);
  std::string bits;
  std::string slots;
  int count = 0;
  for (int bit = 0; bit < bits_per_bank; ++bit) {
    if (((first ^ second) >> bit & 1) == 0) continue;
    bits += (count > 0 ? ", " : "") + std::to_string(bit);
    // The count is raised here, after both lists have tested it, so neither gets a comma before
    // its first entry.
    slots += (count++ > 0 ? ", " : "") + std::to_string(Slot{bank, bit}.number());
  }
  return hex_number(address, 4) + ": " + hex_number(first, 2) + " " + hex_number(second, 2) + ", bank " +
         std::to_string(bank) + ", unit " + std::to_string(address % units_per_bank) +
         (count > 1 ? ", bits " : ", bit ") + bits + (count > 1 ? " (slots " : " (slot ") + slots + ")";
}

struct PlaneDifference {
  // -1 stands for planes that are equal, which is what any() tests.
  int first_unit = -1;
  bool before_texts = false;  // in units 0..4
  bool in_last_unit = false;  // in unit 4095
  bool any() const { return first_unit >= 0; }
};

PlaneDifference compare_planes(const UnitPlane& first, const UnitPlane& second) {
  PlaneDifference difference;
  // Goes on after the first difference, because unit 4095 is the last one and has its own flag.
  for (int unit = 0; unit < units_per_bank; ++unit) {
    if (first[static_cast<std::size_t>(unit)] == second[static_cast<std::size_t>(unit)]) continue;
    if (difference.first_unit < 0) difference.first_unit = unit;
    if (unit < first_text_unit) difference.before_texts = true;
    if (unit == unit_limit) difference.in_last_unit = true;
  }
  return difference;
}

void print_slot(Slot slot, const PlaneDifference& difference, const NamedImage& first, const NamedImage& second,
                std::ostream& out) {
  out << slot_name(slot) << ": first difference at unit " << difference.first_unit << '\n';
  if (difference.before_texts) out << "  differs in units 0..4, before any text\n";
  if (difference.in_last_unit) out << "  differs in unit 4095, after any text\n";
  // Slot numbers start at 1, the decoded slots at 0. The two texts may look alike although the
  // planes differ: a run of 2 units and one of 4 are both shown by the same mark.
  const auto index = static_cast<std::size_t>(slot.number() - 1);
  for (const NamedImage* named : {&first, &second})
    out << "  " << named->name << ": " << shown_text(named->decoded.slots[index].text) << '\n';
}

int print_slots(const NamedImage& first, const NamedImage& second, std::ostream& out) {
  // Counts the slots printed, for the closing line of the report.
  int slots = 0;
  for (int index = 0; index < slot_count; ++index) {
    const Slot slot = Slot::of_index(index);
    const PlaneDifference difference = compare_planes(slot_plane(first.image, slot), slot_plane(second.image, slot));
    if (!difference.any()) continue;
    print_slot(slot, difference, first, second, out);
    ++slots;
  }
  return slots;
}

bool same_texts(const DecodedImage& first, const DecodedImage& second) {
  // The same mark stands for different faults, so equal texts with marks in them would not prove
  // that the images say the same.
  if (first.problem_count() > 0 || second.problem_count() > 0) return false;
  for (std::size_t slot = 0; slot < first.slots.size(); ++slot)
    if (first.slots[slot].text != second.slots[slot].text) return false;
  return true;
}

// Goes by the reading that was used and not by the style, which may be "cannot tell" while the
// texts were still decoded with the short gap.
std::string gap_units(const DecodedImage& decoded) { return decoded.letter_gap ? "4 units" : "3 units"; }

// A binary of the wrong size and a text file that leaves addresses out.
void print_notes(const NamedImage& named, std::ostream& out) {
  if (!named.image.right_size()) out << named.name << ": " << size_problem(named.image) << '\n';
  if (const std::string missing = missing_report(named.image); !missing.empty()) out << named.name << ": " << missing << '\n';
}
}  // namespace

int run_diff(const DiffOptions& options, std::ostream& out) {
  // Standard input can be read through once, so the second image would find nothing left.
  if (is_standard_stream(options.first) && is_standard_stream(options.second))
    throw CommandError(exit_status::bad_usage, "diff: standard input can be only one of the two images");
  NamedImage first = read_named(options.first, options.input_format);
  NamedImage second = read_named(options.second, options.input_format);
  const std::vector<std::size_t> addresses = differing_addresses(first.image, second.image);
  // A binary that is too short or too long counts as different even when its 65536 bytes in memory
  // agree.
  const bool right_sizes = first.image.right_size() && second.image.right_size();
  // Must come before anything is printed: quiet answers by exit status alone.
  if (options.quiet) return addresses.empty() && right_sizes ? exit_status::ok : exit_status::bad_data;
  if (addresses.empty() && right_sizes) {
    out << first.name << " and " << second.name << " are the same: " << image_size << " bytes, CRC-32 "
        << hex_number(crc32_of(first.image.bytes), 8) << '\n';
    print_notes(first, out);
    print_notes(second, out);
    return exit_status::ok;
  }
  // Getting here without differing addresses means that a size is wrong; the notes that follow say
  // which.
  if (addresses.empty()) out << "the first " << image_size << " bytes are the same\n";
  print_notes(first, out);
  print_notes(second, out);
  if (addresses.empty()) return exit_status::bad_data;
  first.decoded = decode_image(first.image);
  second.decoded = decode_image(second.image);
  // Replaces the byte list by one line when both images decode without a problem to equal texts in
  // different readings. A changed gap shifts the characters after it, so the list would be long
  // and say little.
  if (same_texts(first.decoded, second.decoded) && first.decoded.letter_gap != second.decoded.letter_gap) {
    out << "the same texts, only the letter gap differs: " << first.name << " " << gap_units(first.decoded) << ", "
        << second.name << " " << gap_units(second.decoded) << "; " << addresses.size() << " bytes differ\n";
    return exit_status::bad_data;
  }
  for (const std::size_t address : addresses)
    out << byte_line(address, first.image.bytes[address], second.image.bytes[address]) << '\n';
  const int slots = print_slots(first, second, out);
  out << addresses.size() << (addresses.size() == 1 ? " byte differs" : " bytes differ") << ", in " << slots
      << (slots == 1 ? " slot\n" : " slots\n");
  return exit_status::bad_data;
}
