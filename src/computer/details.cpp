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

}  // namespace computer::details
