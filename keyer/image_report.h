// What the image commands say about an image beyond its texts.
#pragma once

#include <string>
#include <vector>

#include "decoder.h"
#include "eprom_image.h"

// Whether the converter can have written it: the right size and every
// place readable.
bool is_tastel_image(const EpromImage& image, const DecodedImage& decoded);

// "40000 bytes, not 65536; ..." for an image of the wrong size.
std::string size_problem(const EpromImage& image);

// "bank B, bit T, unit U: reason" for every place that cannot be read.
std::vector<std::string> problem_lines(const DecodedImage& decoded);

// "bank B, bit T (slot S)".
std::string slot_name(Slot slot);

// The text for a table cell of `width` columns: shortened with an ellipsis.
std::string shortened_text(const std::string& cp437_text, std::size_t width);
