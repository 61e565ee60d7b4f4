// The tool's commands, each given its parsed options and the streams to
// write to; each returns its exit code and throws CommandError when it
// cannot go on. The default files, those of the current folder, are set
// by the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "image_formats.h"
#include "plane_sound.h"

struct ConvertOptions {
  std::filesystem::path texts;
  std::filesystem::path image;
  std::optional<ImageFormat> output_format;  // by the image's name without
  bool long_gaps = false;
  bool quiet = false;
  bool force = false;  // replace a file that is no image
};
// The table goes to `err` when the image goes to standard output.
int run_convert(const ConvertOptions& options, std::ostream& out, std::ostream& err);

struct DecodeOptions {
  std::filesystem::path image;
  std::optional<ImageFormat> input_format;  // told by the content without
  std::optional<std::filesystem::path> texts;  // standard output without
  bool force = false;
};
int run_decode(const DecodeOptions& options, std::ostream& out, std::ostream& err);

struct InfoOptions {
  std::filesystem::path image;
  std::optional<ImageFormat> input_format;  // told by the content without
  double unit_ms = default_unit_ms;
  int width = 80;  // of the output, for the texts
};
int run_info(const InfoOptions& options, std::ostream& out);

struct DiffOptions {
  std::filesystem::path first;
  std::filesystem::path second;
  std::optional<ImageFormat> input_format;
  bool quiet = false;  // only the exit code
};
// 0 when the images are the same, 1 when they differ, CommandError with 2
// when either cannot be read.
int run_diff(const DiffOptions& options, std::ostream& out);

struct WavOptions {
  std::filesystem::path output;
  int bank = 0;
  int bit = 0;
  std::filesystem::path image;
  std::optional<ImageFormat> input_format;  // told by the content without
  PlaySound sound;
  bool force = false;
};
int run_wav(const WavOptions& options, std::ostream& out);

struct PlayOptions {
  std::optional<int> bank;
  std::optional<int> bit;
  std::filesystem::path image;
  std::optional<ImageFormat> input_format;  // told by the content without
  std::optional<std::string> text;  // UTF-8, instead of a slot
  bool long_gaps = false;
  double unit_ms = 130;
  int status_width = 0;  // of the terminal standard error goes to; 0 for none
};
// 0 when played to the end, 128 + the signal that stopped it.
int run_play(const PlayOptions& options, std::ostream& err);

struct ImportOptions {
  std::filesystem::path lines;
  std::filesystem::path texts;
  bool force = false;
};
int run_import(const ImportOptions& options, std::ostream& out, std::ostream& err);

struct ExportOptions {
  std::filesystem::path texts;
};
int run_export(const ExportOptions& options, std::ostream& out, std::ostream& err);
