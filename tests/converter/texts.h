// Text files and images for the converter's tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry.h"
#include "work_dir.h"

// 128 empty texts, to be filled by slot number - 1.
inline std::vector<std::string> empty_texts() { return std::vector<std::string>(slot_count); }

// The text file: every line ended by a carriage return alone.
inline std::string text_file_of(const std::vector<std::string>& lines, const std::string& line_end = "\r") {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + line_end;
  return bytes;
}

// An image with bytes that no run produces, to see whether it was touched.
inline std::string earlier_image() {
  std::string bytes(image_size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  return bytes;
}

