/*
 * Looks an errno value up in a fixed table, row by row, and returns a view of a string literal,
 * valid for the whole run.
 */
#include "error_reasons.h"

#include <array>
#include <cerrno>

namespace {
struct ErrorReason {
  int error;
  std::string_view reason;
};

// The size must match the rows: a spare element would be zero-initialised and answer error 0 with
// an empty reason.
constexpr std::array<ErrorReason, 9> reasons{{
    {EACCES, "keine Schreibberechtigung"},
    {ENOSPC, "der Datenträger ist voll"},
    {EDQUOT, "der Datenträger ist voll"},
    {EROFS, "der Datenträger ist schreibgeschützt"},
    {EFBIG, "die Datei wäre zu groß"},
    {EIO, "Schreibfehler auf dem Datenträger"},
    {EMFILE, "zu viele offene Dateien"},
    {ENFILE, "zu viele offene Dateien"},
    {ENOMEM, "zu wenig Speicher"},
}};
}  // namespace

std::optional<std::string_view> error_reason(int error) {
  for (const ErrorReason& entry : reasons)
    if (entry.error == error) return entry.reason;
  return std::nullopt;
}
