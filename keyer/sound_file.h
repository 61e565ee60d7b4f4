// Sound files written with libsndfile, into memory, so that they can be
// written out safely as a whole: the format follows the file's extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// The libsndfile format for .wav (16-bit PCM), .flac (16-bit) or .ogg
// (Vorbis), in any case of letters; nullopt for any other name.
std::optional<int> sound_format_for(const std::filesystem::path& path);

// The file's bytes: mono samples at the rate. Throws std::runtime_error with
// libsndfile's reason when it refuses.
std::vector<std::uint8_t> encode_sound(std::span<const std::int16_t> samples, int rate, int format);
