/*
 * Encodes sound into a spool, an unnamed temporary file, and copies it to the output only when it
 * is complete. The encoder gets a file it can seek in, even when the output is a pipe, and a
 * failed encoding never reaches the output. Calls go in one order: the constructor opens
 * replacement, spool and encoder, write takes samples any number of times, and finish closes the
 * encoder, copies the spool and commits.
 */
#include "sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "command_error.h"
#include "input_file.h"

namespace {
// The Vorbis encoder fails on one call of minutes of sound.
constexpr std::size_t write_block = 4096;

// The characters pass as unsigned char because tolower is undefined for negative values, which
// bytes above 0x7F can be in a plain char.
std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return text;
}

// In the output's folder the copy stays on the same disk as the output; a
// file system without unnamed files gets the usual temporary folder.
std::FILE* open_spool(const std::filesystem::path& output) {
  // A bare file name has an empty parent path, which open would refuse, so the current folder
  // stands in.
  const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return std::tmpfile();
  std::FILE* spool = fdopen(fd, "w+b");
  if (spool == nullptr) ::close(fd);
  return spool;
}
}  // namespace

std::optional<int> sound_format_for(const std::filesystem::path& path, std::int64_t frames) {
  const std::string extension = is_standard_stream(path) ? ".wav" : lower_case(path.extension().string());
  constexpr std::int64_t wav_bytes = 0xFFFFFFFF - 4096;  // room left for the header
  // Each frame is one sample of 2 bytes, and WAV counts its size in 32 bits. Up to 2147481599
  // frames (4294963198 bytes) stay WAV; one more gives RF64, which has 64-bit sizes.
  if (extension == ".wav") return (frames * 2 > wav_bytes ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  if (extension == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (extension == ".ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return std::nullopt;
}

SoundFileWriter::SoundFileWriter(const std::filesystem::path& output, int rate, int format,
                                 std::ostream& standard_output)
    : output_(output), standard_output_(standard_output) {
  const bool to_standard_output = is_standard_stream(output);
  if (const int error = to_standard_output ? 0 : replacement_.begin(output))
    fail(std::string("cannot be written: ") + std::strerror(error));
  spool_ = to_standard_output ? std::tmpfile() : open_spool(output);
  if (spool_ == nullptr) fail(std::string("no temporary file for the sound: ") + std::strerror(errno));
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  // SF_FALSE leaves the descriptor open when the encoder is closed, so that the spool can still be
  // read for the copy.
  sound_ = sf_open_fd(fileno(spool_), SFM_WRITE, &info, SF_FALSE);
  if (sound_ == nullptr) fail(std::string("cannot be encoded: ") + sf_strerror(nullptr));
}

SoundFileWriter::~SoundFileWriter() {
  // Before the spool, since closing the encoder may still write to the spool's descriptor.
  if (sound_ != nullptr) sf_close(sound_);
  if (spool_ != nullptr) std::fclose(spool_);
}

void SoundFileWriter::fail(const std::string& reason) const { fail_on(output_, reason); }

void SoundFileWriter::write(std::span<const std::int16_t> samples) {
  for (std::size_t at = 0; at < samples.size(); at += write_block) {
    // 10000 samples go in calls of 4096, 4096 and 1808.
    const auto count = static_cast<sf_count_t>(std::min(write_block, samples.size() - at));
    if (sf_write_short(sound_, samples.data() + at, count) != count)
      fail(std::string("cannot be encoded: ") + sf_strerror(sound_));
  }
}

void SoundFileWriter::finish() {
  // Closing writes out what the encoder still holds and completes the header, so it must come
  // before the copy.
  const int closed = sf_close(sound_);
  // Cleared before the check, because fail throws and the destructor would otherwise close the
  // encoder a second time.
  sound_ = nullptr;
  if (closed != 0) fail("the encoder could not finish the file");
  copy_to_output();
}

void SoundFileWriter::copy_to_output() {
  int error = 0;
  // The encoder moved the shared descriptor to wherever it wrote last; the copy must start at the
  // first byte.
  std::rewind(spool_);
  std::array<std::uint8_t, 65536> block{};
  while (error == 0) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), spool_);
    if (got == 0) break;
    if (is_standard_stream(output_)) {
      standard_output_.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(got));
    } else {
      error = replacement_.write({block.data(), got});
    }
  }
  // A read of 0 bytes means the end or an error, and only ferror tells them apart; without it a
  // shortened copy would be committed.
  if (error == 0 && std::ferror(spool_)) error = EIO;
  if (error == 0 && !is_standard_stream(output_)) error = replacement_.commit();
  if (error != 0) fail(std::string("cannot be written: ") + std::strerror(error));
}
