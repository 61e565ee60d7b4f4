// Fuzz target of the key decoder: the events must not depend on how the
// bytes are split into reads. The first byte of an input chooses the split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "key_decoder.h"

namespace {
std::vector<InputEvent> decode_in_chunks(std::string_view bytes, std::uint8_t split) {
  KeyDecoder decoder;
  std::vector<InputEvent> events;
  std::size_t at = 0;
  for (std::size_t piece = 0; at < bytes.size(); ++piece) {
    const std::size_t length = split == 0 ? bytes.size() : 1 + (split * (piece + 1)) % 37;
    for (const InputEvent& event : decoder.feed(bytes.substr(at, length), 1000)) events.push_back(event);
    at += length;
  }
  for (const InputEvent& event : decoder.expire()) events.push_back(event);
  return events;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<InputEvent> whole = decode_in_chunks(bytes, 0);
  if (decode_in_chunks(bytes, data[0]) != whole || decode_in_chunks(bytes, 1) != whole) std::abort();
  return 0;
}
