#include "computer/acts/kind.hpp"

#include "base/text.hpp"
#include "computer/core/paths.hpp"

namespace computer::acts {

std::string kind_of(const std::filesystem::path& path) {
    const auto parts = components(path.native());
    if (parts.empty()) return {};
    const std::string_view name = parts.back();
    if (name == "/" || name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return base::text::lower(base::text::lossy(name.substr(dot + 1)));
}

}  // namespace computer::acts
