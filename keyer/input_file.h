// Reading a command's input files whole, with one clear reason when that
// cannot be done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Why the path cannot be opened as a plain file for reading ("No such file
// or directory", "is a directory", ...); empty when it can.
std::string unreadable_reason(const std::filesystem::path& path);

// The file's first `limit` bytes and its whole size; CommandError (exit 1)
// when it is missing, no plain file, unreadable, or fails while being read.
struct InputBytes {
  std::vector<std::uint8_t> bytes;
  std::uintmax_t size = 0;
};
InputBytes read_input_file(const std::filesystem::path& path, std::size_t limit);
