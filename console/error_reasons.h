// The programs' German words for a system error, in UTF-8. A caller words
// first what only it can say (which file, which step) and falls back on
// these.
#pragma once

#include <optional>
#include <string_view>

std::optional<std::string_view> error_reason(int error);
