// Writing a command's output: standard output for "-", else a file, where
// an existing one is refused unless the command may replace it, and the
// bytes are then written safely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string_view>

// CommandError (exit 1) when the file (or a link of that name) exists and
// may not be replaced; a command that works long checks this first.
void refuse_existing(const std::filesystem::path& path, bool may_replace);

// To `out` for "-"; else CommandError (exit 1) when the file exists and may
// not be replaced, or when it cannot be written (the reason of the system).
void write_output_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool may_replace,
                       std::ostream& out);

// The same for text.
void write_output_file(const std::filesystem::path& path, std::string_view bytes, bool may_replace,
                       std::ostream& out);
