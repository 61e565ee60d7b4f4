#include "data_file_name.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool entry_exists(const fs::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}
}  // namespace

fs::path find_data_file(const fs::path& folder, std::string_view lower_case_name) {
  const fs::path exact = folder / lower_case_name;
  if (entry_exists(exact)) return exact;
  std::optional<std::string> match;
  // A folder that cannot be read, or fails while it is read, gives no match
  // rather than an exception: the increment gets the error code too.
  std::error_code error;
  for (fs::directory_iterator entry(folder.empty() ? "." : folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (same_without_case(name, lower_case_name) && (!match || name < *match)) match = name;
  }
  return match ? folder / *match : exact;
}
