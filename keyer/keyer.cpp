#include "keyer.h"

#include <CLI/CLI.hpp>

#include "command_error.h"
#include "commands.h"
#include "data_file_name.h"
#include "eprom_image.h"
#include "version.h"

namespace {
const std::string exit_codes = "Exit status: 0 done, 1 bad data, 2 bad usage.";

struct UnitLength {
  double unit_ms = 130;
  double wpm = 0;
  double ms() const { return wpm > 0 ? 1200 / wpm : unit_ms; }
};

void add_unit_options(CLI::App& command, UnitLength& unit) {
  auto* ms = command.add_option("--unit", unit.unit_ms, "Length of a time unit in milliseconds")
                 ->capture_default_str()
                 ->check(CLI::Range(1.0, 100000.0));
  command.add_option("--wpm", unit.wpm, "Words per minute by the PARIS standard: 1200/N ms a unit")
      ->check(CLI::Range(0.012, 1200.0))
      ->excludes(ms);
}

// The command line: every command's options, filled by the parse.
class CommandLine {
 public:
  CommandLine() : app_("Tools for the Morse keyer's EPROM image (tastel.dat) and its texts (tastel.txt).", "keyer") {
    app_.set_version_flag("--version", std::string("keyer ") + suite_version);
    app_.require_subcommand(1);
    use_default_files();
    add_convert();
    add_decode();
    add_info();
    add_diff();
    add_wav();
    add_import();
    add_export();
  }

  CLI::App& app() { return app_; }

  int run(std::ostream& out, std::ostream& err, int width) {
    if (convert_->parsed()) return run_convert(convert_options_, out);
    if (decode_->parsed()) return run_decode(decode_options_, out, err);
    if (info_->parsed()) {
      info_options_.unit_ms = info_unit_.ms();
      info_options_.width = width;
      return run_info(info_options_, out);
    }
    if (diff_->parsed()) return run_diff(diff_options_, out);
    if (wav_->parsed()) {
      wav_options_.sound.unit_ms = wav_unit_.ms();
      return run_wav(wav_options_);
    }
    if (import_->parsed()) return run_import(import_options_, err);
    return run_export(export_options_, out, err);
  }

 private:
  // The files of the current folder, found by their PC names as the
  // programs find them ("TASTEL.TXT" too).
  void use_default_files() {
    const std::filesystem::path texts = find_data_file("", text_file_name);
    const std::filesystem::path image = find_data_file("", image_file_name);
    convert_options_.texts = export_options_.texts = import_options_.texts = texts;
    convert_options_.image = decode_options_.image = info_options_.image = wav_options_.image = image;
  }

  void add_convert() {
    convert_ = app_.add_subcommand("convert", "Convert the texts to the EPROM image, as TASTEL does");
    convert_->add_option("TEXTS", convert_options_.texts, "Text file of 128 lines")->capture_default_str();
    convert_->add_option("-o,--output", convert_options_.image, "Image to write (replaced)")->capture_default_str();
    convert_->add_flag("--long-gaps", convert_options_.long_gaps,
                       "Letter gap of 4 units instead of 3 (TASTEL's answer J)");
    convert_->add_flag("-q,--quiet", convert_options_.quiet, "Print nothing on success");
    convert_->footer("Prints a table of the 128 slots: the units used, where a text was cut at 4095 units, and the "
                     "characters outside the Morse table that were skipped.\n" + exit_codes);
  }

  void add_decode() {
    decode_ = app_.add_subcommand("decode", "Read the 128 texts back out of an image or EPROM dump");
    decode_->add_option("IMAGE", decode_options_.image, "Image of 65536 bytes")->capture_default_str();
    decode_->add_option("-o,--output", decode_options_.texts, "Text file to write (standard output without)");
    decode_->add_flag("--force", decode_options_.force, "Replace an existing text file");
    decode_->footer("Writes the texts in the tastel.txt format and reports the letter gap on standard error. Places "
                    "the converter cannot have written are named there and marked '#' in the text.\n" + exit_codes);
  }

  void add_info() {
    info_ = app_.add_subcommand("info", "Show an image's size, checksums, letter gap and texts");
    info_->add_option("IMAGE", info_options_.image, "Image of 65536 bytes")->capture_default_str();
    add_unit_options(*info_, info_unit_);
    info_->footer(exit_codes);
  }

  void add_diff() {
    diff_ = app_.add_subcommand("diff", "Compare two images slot by slot");
    diff_->add_option("IMAGE_A", diff_options_.first, "First image")->required();
    diff_->add_option("IMAGE_B", diff_options_.second, "Second image, such as the EPROM read back")->required();
    diff_->footer("Exit status: 0 identical, 1 different or bad data, 2 bad usage.");
  }

  void add_wav() {
    wav_ = app_.add_subcommand("wav", "Render what DATPLAY sounds for a bank and bit to a sound file");
    wav_->add_option("-o,--output", wav_options_.output, "Sound file: .wav, .flac or .ogg")->required();
    wav_->add_option("BANK", wav_options_.bank, "Bank 0..15")->required()->check(CLI::Range(0, bank_count - 1));
    wav_->add_option("BIT", wav_options_.bit, "Bit 0..7")->required()->check(CLI::Range(0, bits_per_bank - 1));
    wav_->add_option("IMAGE", wav_options_.image, "Image to play")->capture_default_str();
    add_unit_options(*wav_, wav_unit_);
    wav_->add_option("--tone", wav_options_.sound.tone_hz, "Tone in Hz")
        ->capture_default_str()
        ->check(CLI::Range(20, 20000));
    wav_->add_option("--rate", wav_options_.sound.rate, "Sample rate in Hz")
        ->capture_default_str()
        ->check(CLI::Range(8000, 192000));
    wav_->add_flag("--force", wav_options_.force, "Replace an existing sound file");
    wav_->footer(exit_codes);
  }

  void add_import() {
    import_ = app_.add_subcommand("import", "Make a text file for SILBE and TASTEL from plain lines");
    import_->add_option("LINES", import_options_.lines, "Plain text, one text per line, LF or CR LF, UTF-8")
        ->required();
    import_->add_option("-o,--output", import_options_.texts, "Text file to write")->capture_default_str();
    import_->add_flag("--force", import_options_.force, "Replace an existing text file");
    import_->footer("Warns about characters outside the Morse table and lines longer than 255 characters.\n" +
                    exit_codes);
  }

  void add_export() {
    export_ = app_.add_subcommand("export", "Print the 128 texts of a text file as plain lines");
    export_->add_option("TEXTS", export_options_.texts, "Text file of 128 lines")->capture_default_str();
    export_->footer(exit_codes);
  }

  CLI::App app_;
  CLI::App* convert_ = nullptr;
  CLI::App* decode_ = nullptr;
  CLI::App* info_ = nullptr;
  CLI::App* diff_ = nullptr;
  CLI::App* wav_ = nullptr;
  CLI::App* import_ = nullptr;
  CLI::App* export_ = nullptr;
  ConvertOptions convert_options_;
  DecodeOptions decode_options_;
  InfoOptions info_options_;
  UnitLength info_unit_;
  DiffOptions diff_options_;
  WavOptions wav_options_;
  UnitLength wav_unit_;
  ImportOptions import_options_;
  ExportOptions export_options_;
};
}  // namespace

int run_keyer(int argc, const char* const* argv, std::ostream& out, std::ostream& err, int width) {
  CommandLine line;
  try {
    line.app().parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return line.app().exit(error, out, err) == 0 ? exit_status::ok : exit_status::bad_usage;
  }
  try {
    const int status = line.run(out, err, width);
    out.flush();
    if (!out) throw CommandError(exit_status::bad_data, "standard output cannot be written");
    return status;
  } catch (const CommandError& error) {
    err << "keyer: " << error.what() << '\n';
    return error.exit_code();
  }
}
