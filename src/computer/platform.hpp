// What the agent asks of the Mac about running apps and their windows. The Mac layer fills these entries;
// until it is built they know nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.hpp"

namespace computer::platform::mac {

// The document of the app's front window, as a file URL text; none when it has none or it cannot be read.
extern base::Hook<std::optional<std::string>(std::int64_t pid)> front_document;

}  // namespace computer::platform::mac

namespace computer::acts {

// The local path a file URL names; none for any other text.
extern base::Hook<std::optional<std::string>(std::string_view url)> file_url_path;

}  // namespace computer::acts
