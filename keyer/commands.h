// The tool's commands, each given its parsed options and the streams to
// write to; each returns its exit code and throws CommandError when it
// cannot go on. The default files are those of the current folder, found
// by their PC names as the programs find them ("TASTEL.TXT" too).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "data_file_name.h"
#include "plane_sound.h"

struct ConvertOptions {
  std::filesystem::path texts = find_data_file("", text_file_name);
  std::filesystem::path image = find_data_file("", image_file_name);
  bool long_gaps = false;
  bool quiet = false;
};
int run_convert(const ConvertOptions& options, std::ostream& out);

struct DecodeOptions {
  std::filesystem::path image = find_data_file("", image_file_name);
  std::optional<std::filesystem::path> texts;  // standard output without
  bool force = false;
};
int run_decode(const DecodeOptions& options, std::ostream& out, std::ostream& err);

struct InfoOptions {
  std::filesystem::path image = find_data_file("", image_file_name);
  double unit_ms = 130;
  int width = 80;  // of the output, for the texts
};
int run_info(const InfoOptions& options, std::ostream& out);

struct DiffOptions {
  std::filesystem::path first;
  std::filesystem::path second;
};
// 0 when the images are the same, 1 when they differ.
int run_diff(const DiffOptions& options, std::ostream& out);

struct WavOptions {
  std::filesystem::path output;
  int bank = 0;
  int bit = 0;
  std::filesystem::path image = find_data_file("", image_file_name);
  PlaySound sound;
  bool force = false;
};
int run_wav(const WavOptions& options);

struct ImportOptions {
  std::filesystem::path lines;
  std::filesystem::path texts = find_data_file("", text_file_name);
  bool force = false;
};
int run_import(const ImportOptions& options, std::ostream& err);

struct ExportOptions {
  std::filesystem::path texts = find_data_file("", text_file_name);
};
int run_export(const ExportOptions& options, std::ostream& out, std::ostream& err);
