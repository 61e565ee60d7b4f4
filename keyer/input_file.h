// Reading a command's inputs, a plain file by its name or standard input
// for "-", with one clear reason when that cannot be done.
#pragma once

#include <filesystem>
#include <string>

#include "plain_file_reader.h"

// The "-" of a command line: standard input or output.
bool is_standard_stream(const std::filesystem::path& path);

// The name of an input in messages: "standard input" for "-".
std::string input_name(const std::filesystem::path& path);

// Opens the input; CommandError (exit 1) when it is missing, no plain file
// or unreadable.
void open_input(PlainFileReader& reader, const std::filesystem::path& path);

// Why the path cannot be opened as a plain file for reading ("No such file
// or directory", "is a directory", ...); empty when it can.
std::string unreadable_reason(const std::filesystem::path& path);

// CommandError (exit 1) naming the input when a read has failed.
void check_read(const PlainFileReader& reader, const std::filesystem::path& path);
