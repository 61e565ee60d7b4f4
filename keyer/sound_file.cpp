#include "sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {
constexpr std::size_t write_block = 4096;

// A file in memory behind libsndfile's virtual I/O.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  sf_count_t position = 0;
};

MemoryFile& memory(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(memory(user).bytes.size()); }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  MemoryFile& file = memory(user);
  const sf_count_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? memory_length(user) : 0;
  file.position = std::max<sf_count_t>(0, base + offset);
  return file.position;
}

sf_count_t memory_read(void* to, sf_count_t count, void* user) {
  MemoryFile& file = memory(user);
  const sf_count_t available = std::max<sf_count_t>(0, memory_length(user) - file.position);
  const sf_count_t got = std::min(count, available);
  std::memcpy(to, file.bytes.data() + file.position, static_cast<std::size_t>(got));
  file.position += got;
  return got;
}

sf_count_t memory_write(const void* from, sf_count_t count, void* user) {
  MemoryFile& file = memory(user);
  const auto end = static_cast<std::size_t>(file.position + count);
  if (end > file.bytes.size()) file.bytes.resize(end);
  std::memcpy(file.bytes.data() + file.position, from, static_cast<std::size_t>(count));
  file.position += count;
  return count;
}

sf_count_t memory_tell(void* user) { return memory(user).position; }

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return text;
}
}  // namespace

std::optional<int> sound_format_for(const std::filesystem::path& path) {
  const std::string extension = lower_case(path.extension().string());
  if (extension == ".wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (extension == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (extension == ".ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return std::nullopt;
}

std::vector<std::uint8_t> encode_sound(std::span<const std::int16_t> samples, int rate, int format) {
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  MemoryFile file;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (sound == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  // In blocks: the Vorbis encoder fails on one call of minutes of sound.
  bool complete = true;
  for (std::size_t at = 0; at < samples.size() && complete; at += write_block) {
    const auto count = static_cast<sf_count_t>(std::min(write_block, samples.size() - at));
    complete = sf_write_short(sound, samples.data() + at, count) == count;
  }
  const std::string reason = complete ? "" : sf_strerror(sound);
  if (sf_close(sound) != 0 && complete) throw std::runtime_error("the encoder could not finish the file");
  if (!complete) throw std::runtime_error(reason);
  return std::move(file.bytes);
}
