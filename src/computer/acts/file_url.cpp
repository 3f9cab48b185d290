#include "computer/acts/file_url.hpp"

#include "base/files.hpp"
#include "base/text.hpp"

namespace computer::acts {

namespace {

constexpr std::string_view kScheme = "file://";
constexpr std::string_view kLocalhost = "localhost";

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> file_url_path(std::string_view url) {
    if (!url.starts_with(kScheme)) return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    if (rest.starts_with(kLocalhost)) {
        if (rest.size() == kLocalhost.size()) return std::nullopt;
        rest.remove_prefix(kLocalhost.size());
    }

    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A "%" too near the end to carry two digits is an ordinary character of the name.
        if (rest[i] != '%' || i + 2 >= rest.size()) {
            path += rest[i];
            continue;
        }
        const auto high = hex_digit(rest[i + 1]);
        const auto low = hex_digit(rest[i + 2]);
        if (!high || !low) return std::nullopt;
        path += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    // A decoded NUL would hand the system a shorter path than the one named.
    if (!base::text::valid(path) || base::has_nul(path)) return std::nullopt;
    while (path.ends_with('/'))
        path.pop_back();
    if (!path.starts_with('/')) return std::nullopt;
    return path;
}

}  // namespace computer::acts
