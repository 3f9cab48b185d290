#include "computer/details.hpp"

#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "mac/file_details.hpp"

namespace computer::details {

std::string shown_name(const std::filesystem::path& path) {
    if (auto shown = ::mac::file_details().shown_name(path); shown && !base::text::trim(*shown).empty())
        return std::move(*shown);
    return acts::leaf_of(path);
}

decltype(lead) lead{[](Computer&, const base::Json&, base::Json answer) { return answer; }};

std::optional<std::string> quarantine_of(const std::filesystem::path& path) {
    return ::mac::file_details().attribute(path, kQuarantine, kMostAttribute);
}

std::expected<void, int> quarantine(const std::filesystem::path& path, const std::optional<std::string>& value) {
    if (!value) return {};
    return ::mac::file_details().set_attribute(path, kQuarantine, *value);
}

}  // namespace computer::details
