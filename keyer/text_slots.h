// The 128 texts of a text file in slot order, read and written in the
// format the converter and the editor share: every line ended by a carriage
// return alone.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "eprom_image.h"

using SlotTexts = std::array<std::string, slot_count>;

// As the converter reads them: the first 255 bytes of each of the first 128
// lines. CommandError (exit 1) when the file cannot be read or ends before
// the carriage return of line 128.
SlotTexts read_converter_texts(const std::filesystem::path& path);

// Whole lines, as the editor keeps them; the same errors.
SlotTexts read_whole_texts(const std::filesystem::path& path);

// 128 lines, each ended by a carriage return; an empty text is written as a
// single blank, as the editor saves it.
std::string text_file_bytes(const SlotTexts& texts);
