/*
 * Declares the command line with CLI11, parses it and runs the one command chosen. Building a
 * CommandLine registers the commands, binding their options to its members and storing beside each
 * a function that passes those members on. parse fills the members or settles the matter itself
 * with help, the version or a usage error; run may follow only when parse returned nothing.
 * run_keyer ties the two together and turns exceptions from the run into one line on the error
 * stream and an exit status.
 */
#include "keyer.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "command_error.h"
#include "commands.h"
#include "data_file_name.h"
#include "eprom_image.h"
#include "version.h"
#include "visible_text.h"

namespace {
const std::string exit_codes = "Exit status: 0 done, 1 bad data, 2 bad usage.";
const std::string image_help = "Image: binary, Intel HEX or S-record, told by its content; - for standard input";

// wpm stays 0 until --wpm is given, and a speed above 0 wins over unit_ms. The word PARIS takes 50
// units, so N words a minute make 60000 / (50 * N) = 1200 / N ms: 20 words per minute give 60 ms.
struct UnitLength {
  double unit_ms = default_unit_ms;
  double wpm = 0;
  double ms() const { return wpm > 0 ? 1200 / wpm : unit_ms; }
};

// A number within [low, high]; NaN and the infinities, which CLI11 would
// take, are no number of anything here. The message is the rest of the
// line after the option's name.
CLI::Validator number_within(double low, double high, const std::string& what, bool whole = false) {
  // The range is worked out once and used twice: in the refusal and in the description that the
  // help shows.
  const std::string range = CLI::detail::to_string(low) + " to " + CLI::detail::to_string(high);
  // The lambda copies its values, because the validator is kept by the option and runs long after
  // this function has returned. CLI11 takes an empty string as acceptance and any other as the
  // reason for refusal.
  return CLI::Validator(
      [=](const std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        // from_chars ignores the locale and skips no leading blanks. It stops at the first
        // character that does not fit, so stop == end is what refuses "12x". It also accepts "inf"
        // and "nan", hence the isfinite test.
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        const bool number = error == std::errc() && stop == end && std::isfinite(value);
        // Whole numbers are judged by value and not by spelling: 7 equals its truncation and
        // passes, 7.5 does not.
        if (number && value >= low && value <= high && (!whole || value == std::trunc(value))) return {};
        return "'" + text + "' is no " + what + " from " + range;
      },
      what + " " + range);
}

void add_unit_options(CLI::App& command, UnitLength& unit) {
  auto* ms = command.add_option("--unit", unit.unit_ms, "Length of a time unit in milliseconds")
                 ->capture_default_str()
                 ->check(number_within(1, 100000, "length in milliseconds"));
  // The limits mirror those of --unit: 1200 / 0.012 is 100000 ms and 1200 / 1200 is 1 ms. Change
  // both ranges together.
  command.add_option("--wpm", unit.wpm, "Words per minute by the PARIS standard: 1200/N ms a unit")
      ->check(number_within(0.012, 1200, "speed in words per minute"))
      ->excludes(ms);
}

// The lambda keeps a reference to `format`, so the optional must live as long as the command; the
// callers pass members of CommandLine. Without the option it stays empty, which means that the
// content decides.
void add_input_format(CLI::App& command, std::optional<ImageFormat>& format) {
  command
      .add_option_function<std::string>(
          "--input-format", [&format](const std::string& word) { format = format_named(word); },
          "Read the images as binary, ihex (Intel HEX) or srec (S-record); without, their content tells")
      ->check(CLI::IsMember({"binary", "ihex", "srec"}));
}

// The reason a command's options were refused, in keyer's words: CLI11's
// own sentences are rephrased to continue the line after "keyer: COMMAND: ",
// and the arguments they repeat are quoted. CLI11's sentence names the
// arguments left over last first; the command keeps them in their order.
std::string usage_reason_in(const CLI::App& command, const CLI::ParseError& error) {
  const std::string reason = visible_text(error.what());
  // CLI11 begins this message with the option's name and a colon, so the part before the colon is
  // kept: a bare --unit becomes "--unit needs a value".
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr)
    return reason.substr(0, reason.find(':')) + " needs a value";
  // Other errors keep their own sentence, and so does an ExtrasError when this command has no
  // arguments left over to list.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr || command.remaining().empty()) return reason;
  std::string left_over = "not expected:";
  for (const std::string& argument : command.remaining()) left_over += " " + visible_text(argument);
  return left_over;
}

// The streams are held by reference and must outlive the run. The two widths are separate because
// standard output and standard error may go to different places.
struct Streams {
  std::ostream& out;
  std::ostream& err;
  int width;
  int status_width;
};

// The command line: every command's options, filled by the parse, and what
// runs it. A command is added together with its run, so none can be parsed
// without one.
class CommandLine {
 public:
  // The default files must be set before the commands are added, since capture_default_str records
  // a value at the moment it is called. The options and the stored functions point at members of
  // this object, so it must stay where it was built.
  CommandLine() : app_("Tools for the Morse keyer's EPROM image (tastel.dat) and its texts (tastel.txt).", "keyer") {
    app_.set_version_flag("--version", std::string("keyer ") + suite_version);
    // Exactly one command is demanded, which is what lets run take the front of the parsed list.
    app_.require_subcommand(1);
    use_default_files();
    add_convert();
    add_decode();
    add_info();
    add_diff();
    add_wav();
    add_play();
    add_import();
    add_export();
  }

  // Help and version on `out`, else one line "keyer: ..." on err.
  std::optional<int> parse(int argc, const char* const* argv, const Streams& streams) {
    // CLI::Success is itself a ParseError, so it must be caught first; otherwise a request for
    // help would be reported as bad usage. An empty result means that the options are filled and
    // the command is still to be run.
    try {
      // Checked inside the try block, so that its exceptions become the same one-line message as
      // those of the parser.
      refuse_unknown_command(argc, argv);
      app_.parse(argc, argv);
      return std::nullopt;
    } catch (const CLI::Success& help_or_version) {
      return app_.exit(help_or_version, streams.out, streams.err);
    } catch (const CLI::ParseError& error) {
      streams.err << "keyer: " << usage_reason(error) << '\n';
      return exit_status::bad_usage;
    }
  }

  // Called without a filter, get_subcommands gives the commands that were parsed. Before a
  // successful parse that list may be empty and front() has nothing to return.
  int run(const Streams& streams) { return runs_.at(app_.get_subcommands().front())(streams); }

 private:
  using Run = std::function<int(const Streams&)>;

  // The pointer serves as the key in runs_. It stays valid because app_ owns the command for as
  // long as this object lives.
  CLI::App* add_command(const std::string& name, const std::string& description, Run run) {
    CLI::App* command = app_.add_subcommand(name, description);
    runs_.emplace(command, std::move(run));
    return command;
  }

  std::string command_names() const {
    std::string names;
    // Passing an empty filter asks for every registered command, parsed or not, in the order of
    // adding. The call without an argument would give just the parsed ones.
    for (const CLI::App* command : app_.get_subcommands({}))
      names += (names.empty() ? "" : ", ") + command->get_name();
    return names;
  }

  // The first word after "keyer" is the command or a question for keyer
  // itself; CLI11 would only say that a command is needed.
  void refuse_unknown_command(int argc, const char* const* argv) const {
    if (argc < 2) throw CLI::RequiredError("a command is needed: " + command_names(), CLI::ExitCodes::RequiredError);
    const std::string first = argv[1];
    // These are left to CLI11, which answers them by throwing a CLI::Success that parse handles.
    if (first == "-h" || first == "--help" || first == "--version") return;
    for (const CLI::App* command : app_.get_subcommands({}))
      if (command->check_name(first)) return;
    // A word such as "-x" gives "-x: no such option; a command comes first; the commands are
    // convert, decode, ...", while "foo" gives "foo: no such command; ...".
    const std::string what = first.starts_with('-') ? "option; a command comes first" : "command";
    throw CLI::ExtrasError(visible_text(first) + ": no such " + what + "; the commands are " + command_names(),
                           CLI::ExitCodes::ExtrasError);
  }

  // The command whose options were being read, and why they were refused.
  std::string usage_reason(const CLI::ParseError& error) const {
    // A command counts as parsed once its name has been met, even if its options then fail. So
    // "keyer info --unit" ends as "info: --unit needs a value (keyer info --help shows the
    // usage)". Errors raised before any command was met fall through to the plain message.
    for (const CLI::App* command : app_.get_subcommands({}))
      if (command->parsed())
        return command->get_name() + ": " + usage_reason_in(*command, error) + " (keyer " + command->get_name() +
               " --help shows the usage)";
    return visible_text(error.what());
  }

  // The files of the current folder, found by their PC names as the
  // programs find them ("TASTEL.TXT" too).
  void use_default_files() {
    const std::filesystem::path texts = find_data_file("", text_file_name);
    const std::filesystem::path image = find_data_file("", image_file_name);
    // The same path plays different parts: convert and export read the texts file, import writes
    // it. Likewise the image is what convert writes and the others read.
    convert_options_.texts = export_options_.texts = import_options_.texts = texts;
    convert_options_.image = decode_options_.image = info_options_.image = wav_options_.image = play_options_.image =
        image;
  }

  void add_convert() {
    CLI::App* convert = add_command("convert", "Convert the texts to the EPROM image, as TASTEL does",
                                     [this](const Streams& streams) {
                                      return run_convert(convert_options_, streams.out, streams.err);
                                    });
    convert->add_option("TEXTS", convert_options_.texts, "Text file of 128 lines; - for standard input")->capture_default_str();
    convert->add_option("-o,--output", convert_options_.image,
                        "Image to write; an existing file only when it is an image; - for standard output")
        ->capture_default_str();
    // The format stays unset without this option, so the name of the output can decide. CLI11 runs
    // the membership check before the callback, so format_named receives one of the three words.
    convert
        ->add_option_function<std::string>(
            "--output-format", [this](const std::string& word) { convert_options_.output_format = format_named(word); },
            "binary, ihex (Intel HEX) or srec (S-record); without, .hex and .ihx give Intel HEX, .srec, .s19, .s28 "
            "and .mot S-record, any other name binary")
        ->check(CLI::IsMember({"binary", "ihex", "srec"}));
    convert->add_flag("--force", convert_options_.force, "Replace an existing file that is no image");
    convert->add_flag("--long-gaps", convert_options_.long_gaps,
                       "Letter gap of 4 units instead of 3 (TASTEL's answer J)");
    convert->add_flag("-q,--quiet", convert_options_.quiet, "Print nothing on success");
    convert->footer("Prints a table of the 128 slots: the units used, where a text was cut (at unit 4095, or after "
                    "the 255 characters TASTEL reads of a line), and the "
                    "characters outside the Morse table that were skipped (on standard error when the image goes to "
                    "standard output). The texts being converted are never written over.\n" + exit_codes);
  }

  void add_decode() {
    CLI::App* decode = add_command("decode", "Read the 128 texts back out of an image or EPROM dump",
                                    [this](const Streams& streams) {
                                      return run_decode(decode_options_, streams.out, streams.err);
                                    });
    decode->add_option("IMAGE", decode_options_.image, image_help)->capture_default_str();
    // No default is captured here, unlike for the other outputs with a default file, because
    // decode prints to standard output when no file is named.
    decode->add_option("-o,--output", decode_options_.texts, "Text file to write (standard output without, or -)");
    decode->add_flag("--force", decode_options_.force, "Replace an existing text file");
    add_input_format(*decode, decode_options_.input_format);
    decode->footer("Writes the texts in the tastel.txt format and reports the letter gap on standard error. Places "
                    "the converter cannot have written are named there and marked '#' in the text.\n" + exit_codes);
  }

  void add_info() {
    CLI::App* info = add_command("info", "Show an image's size, checksums, letter gap and texts",
                                 [this](const Streams& streams) {
                                   // The unit is worked out when the command runs, not when it is
                                   // added, because --unit and --wpm have their values only after
                                   // the parse. wav and play do the same.
                                   info_options_.unit_ms = info_unit_.ms();
                                   info_options_.width = streams.width;
                                   return run_info(info_options_, streams.out);
                                 });
    info->add_option("IMAGE", info_options_.image, image_help)->capture_default_str();
    add_unit_options(*info, info_unit_);
    add_input_format(*info, info_options_.input_format);
    info->footer(exit_codes);
  }

  void add_diff() {
    CLI::App* diff = add_command("diff", "Compare two images byte by byte and slot by slot",
                                 [this](const Streams& streams) { return run_diff(diff_options_, streams.out); });
    diff->add_option("IMAGE_A", diff_options_.first, "First image; - for standard input")->required();
    diff->add_option("IMAGE_B", diff_options_.second, "Second image, such as the EPROM read back")->required();
    // One format covers both images; without it the content tells.
    add_input_format(*diff, diff_options_.input_format);
    diff->add_flag("-q,--quiet", diff_options_.quiet, "Print nothing; the exit status tells");
    // This footer spells out its own exit statuses instead of using exit_codes, because here 1
    // means a difference and 2 also covers a file that cannot be read.
    diff->footer("Names every byte that differs by its address, both values, and the bank, unit and slots it "
                 "touches, then the slots with both texts; says so in one line when the images are the same.\n"
                 "Exit status: 0 the same, 1 different, 2 trouble (a file cannot be read, bad usage).");
  }

  void add_wav() {
    CLI::App* wav = add_command("wav", "Render what DATPLAY sounds for a bank and bit to a sound file",
                                [this](const Streams& streams) {
                                  wav_options_.sound.unit_ms = wav_unit_.ms();
                                  return run_wav(wav_options_, streams.out);
                                });
    wav->add_option("-o,--output", wav_options_.output, "Sound file: .wav, .flac or .ogg; - for a WAV on standard output")
        ->required();
    // Positional arguments are filled in the order they are added. BANK and BIT come first and are
    // required, so that IMAGE can be left out and keep its default.
    wav->add_option("BANK", wav_options_.bank, "Bank 0..15")->required()->check(number_within(0, bank_count - 1, "bank", true));
    wav->add_option("BIT", wav_options_.bit, "Bit 0..7")->required()->check(number_within(0, bits_per_bank - 1, "bit", true));
    wav->add_option("IMAGE", wav_options_.image, image_help)->capture_default_str();
    add_unit_options(*wav, wav_unit_);
    wav->add_option("--tone", wav_options_.sound.tone_hz, "Tone in Hz")
        ->capture_default_str()
        ->check(number_within(20, 20000, "tone in Hz", true));
    wav->add_option("--rate", wav_options_.sound.rate, "Sample rate in Hz")
        ->capture_default_str()
        ->check(number_within(8000, 192000, "rate in Hz", true));
    wav->add_flag("--force", wav_options_.force, "Replace an existing sound file");
    add_input_format(*wav, wav_options_.input_format);
    wav->footer(exit_codes);
  }

  void add_play() {
    // play is handed the error stream alone, as its status line goes there.
    CLI::App* play = add_command("play", "Sound a bank and bit, or a text, as DATPLAY does",
                                 [this](const Streams& streams) {
                                   play_options_.unit_ms = play_unit_.ms();
                                   play_options_.status_width = streams.status_width;
                                   return run_play(play_options_, streams.err);
                                 });
    // BANK, BIT and IMAGE each exclude --text, so a slot and a text cannot be asked for at once.
    // BANK and BIT are not marked as required, as they are in wav, because --text can take their
    // place.
    auto* text = play->add_option("--text", play_options_.text, "A text to sound, encoded as TASTEL encodes it");
    play->add_option("BANK", play_options_.bank, "Bank 0..15")
        ->check(number_within(0, bank_count - 1, "bank", true))
        ->excludes(text);
    play->add_option("BIT", play_options_.bit, "Bit 0..7")
        ->check(number_within(0, bits_per_bank - 1, "bit", true))
        ->excludes(text);
    play->add_option("IMAGE", play_options_.image, "Image to play")->capture_default_str()->excludes(text);
    add_input_format(*play, play_options_.input_format);
    // The unit applies to both ways of playing, so it is not tied to --text as --long-gaps is.
    add_unit_options(*play, play_unit_);
    play->add_flag("--long-gaps", play_options_.long_gaps, "With --text: a letter gap of 4 units instead of 3")
        ->needs(text);
    play->footer("Plays on the ALSA default device; a line on standard error, when it is a terminal, shows the "
                 "text, the character being sent and the time. Ctrl-C stops at once.\n"
                 "Exit status: 0 played, 1 bad data or no sound device, 2 bad usage, 130 stopped by Ctrl-C.");
  }

  void add_import() {
    // LINES is required because plain text has no customary file name, while the output falls back
    // to the default texts file.
    CLI::App* import = add_command("import", "Make a text file for SILBE and TASTEL from plain lines",
                                   [this](const Streams& streams) { return run_import(import_options_, streams.out, streams.err); });
    import->add_option("LINES", import_options_.lines, "Plain text, one text per line, LF or CR LF, UTF-8; - for standard input")
        ->required();
    import->add_option("-o,--output", import_options_.texts, "Text file to write; - for standard output")->capture_default_str();
    import->add_flag("--force", import_options_.force, "Replace an existing text file");
    import->footer("Warns about characters outside the Morse table and lines longer than 255 characters.\n" +
                    exit_codes);
  }

  void add_export() {
    CLI::App* exports = add_command("export", "Print the 128 texts of a text file as plain lines",
                                    [this](const Streams& streams) {
                                      return run_export(export_options_, streams.out, streams.err);
                                    });
    exports->add_option("TEXTS", export_options_.texts, "Text file of 128 lines; - for standard input")->capture_default_str();
    exports->footer(exit_codes);
  }

  // app_ is declared first and so destroyed last, after the functions in runs_ whose keys point to
  // its commands. Each command has its own options, and the unit lengths stand beside them because
  // two options yield a single value.
  CLI::App app_;
  std::map<const CLI::App*, Run> runs_;
  ConvertOptions convert_options_;
  DecodeOptions decode_options_;
  InfoOptions info_options_;
  UnitLength info_unit_;
  DiffOptions diff_options_;
  WavOptions wav_options_;
  UnitLength wav_unit_;
  PlayOptions play_options_;
  UnitLength play_unit_;
  ImportOptions import_options_;
  ExportOptions export_options_;
};
}  // namespace

int run_keyer(int argc, const char* const* argv, std::ostream& out, std::ostream& err, int width, int status_width) {
  CommandLine line;
  const Streams streams{out, err, width, status_width};
  // Help, the version and usage errors end here, before any command has touched a file.
  if (const std::optional<int> done = line.parse(argc, argv, streams)) return *done;
  try {
    const int status = line.run(streams);
    // Buffered output may fail only when it is flushed, for example on a full disk. Without this
    // step before the test a lost report could still end in status 0. The exception replaces
    // whatever status the command had returned.
    out.flush();
    if (!out) throw CommandError(exit_status::bad_data, "standard output cannot be written");
    return status;
  } catch (const CommandError& error) {
    // A CommandError brings its own exit status, so a command decides which code its failure
    // gives.
    err << "keyer: " << error.what() << '\n';
    return error.exit_code();
  } catch (const std::exception& failure) {
    // What no command foresaw (memory, the system) still ends in one line.
    err << "keyer: " << visible_text(failure.what()) << '\n';
    return exit_status::bad_data;
  }
}
