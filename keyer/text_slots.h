// The 128 texts of a text file in slot order, read and written in the
// format the converter and the editor share: every line ended by a carriage
// return alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "eprom_image.h"

using SlotTexts = std::array<std::string, slot_count>;

// The characters of a text that the editor keeps.
inline constexpr std::size_t editor_text_length = 500;

// The texts of a text file, and the length of every line in bytes.
struct FileTexts {
  SlotTexts texts;
  std::array<std::uint64_t, slot_count> lengths{};
};

// As the converter reads them: the first 255 bytes of each of the first 128
// lines. CommandError (exit 1) when the file cannot be read or ends before
// the carriage return of line 128.
FileTexts read_converter_texts(const std::filesystem::path& path);

// The lines as the editor keeps them, read as a stream: the first 500
// bytes of each. The same errors.
FileTexts read_editor_texts(const std::filesystem::path& path);

// 128 lines, each ended by a carriage return; an empty text is written as a
// single blank, as the editor saves it.
std::string text_file_bytes(const SlotTexts& texts);
