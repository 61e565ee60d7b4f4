/*
 * Tells binary, Intel HEX and S-record images apart and leaves the two text formats to libsrecord.
 * The library opens its files by name, so a text lives in an anonymous memory file that it reaches
 * under /proc/self/fd. For reading, the text is appended first and then parsed, with each data
 * byte going to a callback and the library's complaints turned into CommandError. For writing, the
 * library fills such a file and the text is read back from it.
 */
#include "image_formats.h"

#include <srecord/input/file/intel.h>
#include <srecord/output/file/intel.h>
#include <srecord/quit.h>
#include <srecord/record.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "command_error.h"

// Debian's libsrecord-dev leaves out the headers of the S-record classes,
// though the library has them; these are their factories as it exports them.
namespace srecord {
// Only the factory is declared here, so objects are used through the base pointer it returns and
// must not be created directly.
class input_file_motorola {
 public:
  static input_file::pointer create(const std::string& file_name);
};
class output_file_motorola {
 public:
  static output::pointer create(const std::string& file_name);
};
}  // namespace srecord

namespace {
std::string lower_case(std::string text) {
  // The characters are taken as unsigned because std::tolower is undefined for negative values
  // other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return text;
}

bool all_hex_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isxdigit(ch) != 0; });
}

// libsrecord says "NAME: LINE: message"; an error of ours names the file as
// the user gave it and says "line".
class MessageTaker : public srecord::quit {
 public:
  MessageTaker(const std::string& read_name, std::string shown_name)
      : read_prefix_(read_name + ": "), shown_name_(std::move(shown_name)) {}

  // A warning of libsrecord (a file without its end record, lines of
  // garbage) is an error here: a read-back is being checked. That an
  // S-record names no start address means nothing for an EPROM.
  void message_v(const char* format, va_list arguments) override {
    // Kept in a member because exit() gets only a status and throws with the last message taken.
    message_ = formatted(format, arguments);
    const bool warning = message_.find(warning_mark) != std::string::npos;
    if (warning && message_.find("execution start address") == std::string::npos) fail(message_);
  }
  void exit(int) override { fail(message_); }

 private:
  static std::string formatted(const char* format, va_list arguments) {
    // A longer message is cut to 1023 characters; vsnprintf still ends it with a zero.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
  }

  [[noreturn]] void fail(std::string message) const {
    if (message.rfind(read_prefix_, 0) == 0) message.erase(0, read_prefix_.size());
    const std::size_t digits = message.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && message.compare(digits, 2, ": ") == 0)
      message = "line " + message.substr(0, digits) + message.substr(digits);
    if (const std::size_t at = message.find(warning_mark); at != std::string::npos)
      message.erase(at, std::strlen(warning_mark));
    throw CommandError(exit_status::bad_data, shown_name_ + ": " + message);
  }

  static constexpr const char* warning_mark = "warning: ";
  std::string read_prefix_;
  std::string shown_name_;
  std::string message_;
};

int line_of(const srecord::input& input, const std::string& read_name) {
  const std::string place = input.filename_and_line();
  // Skips the name and the two characters ": " after it. When nothing follows them the line is 0.
  return place.size() > read_name.size() + 2 ? std::atoi(place.c_str() + read_name.size() + 2) : 0;
}

}  // namespace

std::optional<ImageFormat> format_named(std::string_view word) {
  // Searches by way of format_word, so the words are spelled in one place. The match is exact,
  // capitals included.
  for (const ImageFormat format : {ImageFormat::binary, ImageFormat::intel_hex, ImageFormat::srecord})
    if (word == format_word(format)) return format;
  return std::nullopt;
}

std::string_view format_word(ImageFormat format) {
  switch (format) {
    case ImageFormat::intel_hex:
      return "ihex";
    case ImageFormat::srecord:
      return "srec";
    case ImageFormat::binary:
      break;
  }
  return "binary";
}

ImageFormat format_for_name(const std::filesystem::path& path) {
  // Only the last extension counts, in capitals or not: "a.HEX" is Intel HEX, "a.hex.bin" is
  // binary.
  const std::string extension = lower_case(path.extension().string());
  if (extension == ".hex" || extension == ".ihx") return ImageFormat::intel_hex;
  if (extension == ".srec" || extension == ".s19" || extension == ".s28" || extension == ".mot")
    return ImageFormat::srecord;
  return ImageFormat::binary;
}

// The shortest records: ":00000001FF", and "S9030000FC".
ImageFormat format_of_first_line(std::string_view line) {
  line = line.substr(0, line.find_first_of("\r\n"));
  // Looks at the shape alone, a colon and at least 10 hex digits; lengths and checksums are left
  // to the parser. The line end was cut off before, since CR or LF would fail the digit test.
  if (line.size() >= 11 && line[0] == ':' && all_hex_digits(line.substr(1))) return ImageFormat::intel_hex;
  if (line.size() >= 10 && line[0] == 'S' && std::isdigit(static_cast<unsigned char>(line[1])) != 0 &&
      all_hex_digits(line.substr(2)))
    return ImageFormat::srecord;
  return ImageFormat::binary;
}

// The file has no name in the file system and is gone once its last descriptor is closed.
ImageText::ImageText() : fd_(memfd_create("image", MFD_CLOEXEC)) {
  if (fd_ < 0) throw CommandError(exit_status::bad_data, "no memory for the image's text");
}

ImageText::~ImageText() { ::close(fd_); }

// The name works only while this object lives. Opening it gives the library a file position of its
// own, starting at 0, so reading does not disturb where append() writes.
std::string ImageText::file_name() const { return "/proc/self/fd/" + std::to_string(fd_); }

void ImageText::append(std::string_view bytes) {
  // A short write counts as a failure too, or the text would lack its end. An empty piece writes 0
  // bytes and passes.
  if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw CommandError(exit_status::bad_data, "no memory for the image's text");
}

// Finds the size by moving the position to the end, which is where the next append() belongs
// anyway.
std::uintmax_t ImageText::size() const { return static_cast<std::uintmax_t>(lseek(fd_, 0, SEEK_END)); }

void ImageText::read(const std::string& name, ImageFormat format, const ImageByteTaker& take) const {
  const std::string read_name = file_name();
  // Declared before the input that is given it as handler, so it is destroyed after it.
  MessageTaker messages(read_name, name);
  const srecord::input::pointer input = format == ImageFormat::intel_hex
                                            ? srecord::input_file_intel::create(read_name)
                                            : srecord::input_file_motorola::create(read_name);
  input->set_quit(messages);
  srecord::record record;
  while (input->read(record)) {
    // Header, end and start address records carry no bytes of the image.
    if (record.get_type() != srecord::record::type_data) continue;
    const int line = line_of(*input, read_name);
    // The address is widened to 64 bits before the offset is added, so a record near the top of
    // the 32-bit range cannot wrap round to address 0 and pass the caller's range check.
    for (std::size_t at = 0; at < record.get_length(); ++at)
      take(std::uint64_t{record.get_address()} + at, static_cast<std::uint8_t>(record.get_data(at)), line);
  }
}

std::string text_image(std::span<const std::uint8_t> bytes, ImageFormat format) {
  const ImageText file;
  {
    // The inner block destroys the writer before the size is taken; text still held in its buffer
    // would otherwise be missing from the result.
    const srecord::output::pointer output = format == ImageFormat::intel_hex
                                                ? srecord::output_file_intel::create(file.file_name())
                                                : srecord::output_file_motorola::create(file.file_name());
    // Two address bytes reach 0xFFFF, the last address of a 64 KB image.
    output->address_length_set(2);
    const std::string header = "keyer";
    const srecord::record header_record(srecord::record::type_header, 0,
                                        reinterpret_cast<const srecord::record::data_t*>(header.data()),
                                        header.size());
    output->write_header(&header_record);
    output->write_data(0, bytes.data(), bytes.size());
    const srecord::record start(srecord::record::type_execution_start_address, 0);
    output->write_execution_start_address(&start);
  }
  std::string text(static_cast<std::size_t>(file.size()), '\0');
  // Reads from offset 0 whatever the file position is, which size() has just moved to the end.
  if (pread(file.fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    throw CommandError(exit_status::bad_data, "the image's text cannot be read back");
  return text;
}
