#include "computer/code/shown.hpp"

#include <algorithm>
#include <chrono>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"

namespace computer::code {

std::string now(const base::Clock& clock) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count();
    return acts::utc(std::max<std::int64_t>(seconds, 0));
}

std::string leaf(const std::filesystem::path& folder) {
    const auto parts = components(folder.native());
    // The root, and a path that ends in going up, name no folder of their own.
    if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..")
        return shown(folder);
    return base::text::lossy(parts.back());
}

std::string shown(const std::filesystem::path& path) {
    return base::text::lossy(tilde(path));
}

}  // namespace computer::code
