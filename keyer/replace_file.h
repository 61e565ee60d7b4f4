// Safe replacement of a file (a stand-in with the files library's signature,
// to be swapped for it): the bytes go to a temporary file beside the target,
// are synced, and are renamed over it, so the target is either the old file
// or the whole new one. A symbolic link is written through: its target is
// replaced, the link stays. An existing file keeps its permissions. Refuses
// nothing by itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

// 0, or the errno of the step that failed (the target is then unchanged).
int replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
