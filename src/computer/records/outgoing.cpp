#include "computer/records/outgoing.hpp"

#include "base/text.hpp"

namespace computer::records {

std::vector<std::string> Outgoing::people(std::string_view name) const {
    std::vector<std::string> addresses;
    std::string_view rest = field(fields, name);
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const auto piece = base::text::trim(rest.substr(0, end));
        if (!piece.empty()) addresses.emplace_back(piece);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return addresses;
}

}  // namespace computer::records
