#include "computer/platform/file_url.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/url.hpp"

namespace computer::platform {

namespace {

constexpr std::string_view kScheme = "file://";
constexpr std::string_view kLocalhost = "localhost";

}  // namespace

std::optional<std::string> file_url_path(std::string_view url) {
    if (!url.starts_with(kScheme)) return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    if (rest.starts_with(kLocalhost)) {
        if (rest.size() == kLocalhost.size()) return std::nullopt;
        rest.remove_prefix(kLocalhost.size());
    }

    // A "%" too near the end to carry two digits is an ordinary character of the name; any other "%" must
    // be followed by two.
    for (std::size_t i = 0; i + 2 < rest.size(); ++i) {
        if (rest[i] == '%' && !(base::url::hex_digit(rest[i + 1]) && base::url::hex_digit(rest[i + 2])))
            return std::nullopt;
    }
    std::string path = base::url::unpercent(rest);
    // A decoded NUL would hand the system a shorter path than the one named.
    if (!base::text::valid(path) || base::has_nul(path)) return std::nullopt;
    while (path.ends_with('/'))
        path.pop_back();
    if (!path.starts_with('/')) return std::nullopt;
    return path;
}

}  // namespace computer::platform
