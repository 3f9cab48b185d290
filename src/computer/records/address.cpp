#include "computer/records/address.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/records/dates.hpp"

namespace computer::records {

std::string address_of(Place kind, std::string_view shelf, const Item& item) {
    std::string id = item.id;
    std::ranges::replace(id, '/', '~');
    std::string address = fmt::format("{}{}/{}", place::prefix(kind), shelf, id);
    if (item.occurrence) address += "@" + *item.occurrence;
    return address;
}

std::expected<std::string, std::string> rest_of(Place kind, std::string_view text) {
    text = base::text::trim(text);
    const std::string_view prefix = place::prefix(kind);
    if (text.size() < prefix.size() || !base::text::ascii_iequal(text.substr(0, prefix.size()), prefix))
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kNotAt), text, prefix)));
    return std::string(base::text::trim(text.substr(prefix.size())));
}

std::expected<At, std::string> at(Place kind, std::string_view text) {
    auto rest = rest_of(kind, text);
    if (!rest) return std::unexpected(std::move(rest.error()));
    At at;
    if (rest->empty()) return at;

    const std::size_t slash = rest->rfind('/');
    const std::string_view after =
        slash == std::string::npos ? std::string_view{} : std::string_view{*rest}.substr(slash + 1);
    if (base::text::trim(after).empty()) {
        std::string_view name = *rest;
        while (name.ends_with('/'))
            name.remove_suffix(1);
        at.names = At::Names::shelf;
        at.shelf = base::text::trim(name);
        return at;
    }

    at.names = At::Names::item;
    at.shelf = base::text::trim(std::string_view{*rest}.substr(0, slash));
    std::string_view id = after;
    // Only the last "@" may mark an occurrence, and only when a date with a time follows it.
    if (const std::size_t mark = after.rfind('@'); mark != std::string_view::npos) {
        const auto when = Civil::parse(after.substr(mark + 1));
        if (when && !when->date_only) {
            at.occurrence = occurrence_text(*when);
            id = after.substr(0, mark);
        }
    }
    at.id = base::text::trim(id);
    std::ranges::replace(at.id, '~', '/');
    return at;
}

}  // namespace computer::records
