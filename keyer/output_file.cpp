#include "output_file.h"

#include <cstring>

#include "command_error.h"
#include "file_replacement.h"
#include "input_file.h"

// A dangling link counts too: writing through it would create its target.
void refuse_existing(const std::filesystem::path& path, bool may_replace) {
  std::error_code ignored;
  if (!may_replace && !is_standard_stream(path) && std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
    fail_on(path, "already exists; --force replaces it");
}

// A killed run's temporary file beside the output goes first, as the
// programs clear theirs when they start.
void write_output_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool may_replace,
                       std::ostream& out) {
  if (is_standard_stream(path)) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  refuse_existing(path, may_replace);
  remove_stale_temporaries(path);
  if (const int error = replace_file(path, bytes)) fail_on(path, std::string("cannot be written: ") + std::strerror(error));
}

void write_output_file(const std::filesystem::path& path, std::string_view bytes, bool may_replace,
                       std::ostream& out) {
  write_output_file(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, may_replace, out);
}
