// What the image commands say about an image beyond its texts.
#pragma once

#include <string>
#include <vector>

#include "decoder.h"
#include "eprom_image.h"

// Whether the converter can have written it: the right size and every
// place readable.
bool is_tastel_image(const EpromImage& image, const DecodedImage& decoded);

// "40000 bytes, not 65536; ..." for a binary of the wrong size.
std::string size_problem(const EpromImage& image);

// What the file is, for the size line of info: "65536 bytes, right for a
// 27C512", the size problem, or a text file's format and the addresses it
// gives.
std::string size_report(const EpromImage& image);

// "256 addresses ... are read as erased (0xFF)" for a text file that leaves
// addresses out; empty for one that gives them all and for a binary.
std::string missing_report(const EpromImage& image);

// What a binary holds after its first 65536 bytes: "all erased (0xFF)", "a
// copy of the first 65536, repeated", "1000 bytes other than 0xFF".
std::string tail_report(const DumpTail& tail);

// The bytes a checksum of the image covers, when they are not simply the
// file's 65536 bytes: " (of ...)"; empty otherwise.
std::string checksum_coverage(const EpromImage& image);

// "bank B, bit T, unit U: reason" for every place that cannot be read.
std::vector<std::string> problem_lines(const DecodedImage& decoded);

// "bank B, bit T (slot S)".
std::string slot_name(Slot slot);

// The text for a table cell of `width` columns: shortened with an ellipsis.
std::string shortened_text(const std::string& cp437_text, std::size_t width);
