// A photo's title, caption and keywords, which only Photos' own scripting reads and sets (the script
// computer::scripts::photos).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace computer::records::mac {

// The photo's words {title, caption, keywords}: read, or, with `wanted` (an object holding any of `title`,
// `caption` and `keywords`), set and then read. Photos is quit again when the run started it.
std::expected<base::Json, std::string> photo_words(std::string_view id,
                                                   const std::optional<base::Json>& wanted = std::nullopt);

}  // namespace computer::records::mac
