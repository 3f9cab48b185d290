// Record addresses: how the agent names a kind ("calendar:"), one shelf of it ("calendar:Work") or one record
// ("calendar:Work/E42", one occurrence "calendar:Work/E42@2026-11-18T10:00"). A shelf's name may hold "/"
// (a mailbox "Work/Inbox"), so a record's id is what follows the last "/", and an id's own "/" is written
// "~".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "computer/records/item.hpp"
#include "computer/records/place.hpp"

namespace computer::records {

// Refusal, framed `no_means`: the text (trimmed), then the kind's prefix.
inline constexpr std::string_view kNotAt = "Nothing was done: {} is not at {}.";

// A parsed address.
struct At {
    enum class Names {
        all,    // the prefix alone: the whole kind
        shelf,  // one shelf, by `shelf`
        item,   // one record: `shelf` the text before its id (may be empty), `id`, maybe an `occurrence`
    };
    Names names = Names::all;
    std::string shelf;
    std::string id;
    // YYYY-MM-DDTHH:MM.
    std::optional<std::string> occurrence;
    bool operator==(const At&) const = default;
};

// The record's address in the shelf named (the listing's, or a message's own mailbox).
std::string address_of(Place kind, std::string_view shelf, const Item& item);

// What follows the kind's prefix (met in any ASCII case), trimmed; the refusal when the text does not begin
// with it.
std::expected<std::string, std::string> rest_of(Place kind, std::string_view text);

// The address read; the refusal of `rest_of`.
std::expected<At, std::string> at(Place kind, std::string_view text);

}  // namespace computer::records
