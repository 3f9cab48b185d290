// One record as the front sees it, and the container it lies in. Both are plain values the stores fill in
// and the front copies freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "computer/records/place.hpp"

namespace computer::records {

// (field name, value) pairs in order; the names are the kind's own (`place::fields`).
using Fields = std::vector<std::pair<std::string, std::string>>;

// The value of the first pair of that name (compared byte for byte); empty when there is none.
std::string_view field(const Fields& fields, std::string_view name);

struct Item {
    // The store's own identifier.
    std::string id;
    // The name shown for it: a title, a person's name, a file name, a subject.
    std::string title;
    // The name of the shelf it lies in, empty when the store does not say. A message's mailbox stands in its
    // address in place of the listing's shelf.
    std::string shelf;
    // Everything readable about it, in the store's order; stores keep only non-empty values.
    Fields fields;
    // A sentence about it for the agent, empty when there is none.
    std::string remark;
    // The start of one occurrence of a repeating event, as YYYY-MM-DDTHH:MM.
    std::optional<std::string> occurrence;
    // How many people other than the member are invited to an event.
    std::uint64_t invited = 0;

    std::string_view field(std::string_view name) const { return records::field(fields, name); }
    bool operator==(const Item&) const = default;
};

struct Shelf {
    // The name the member sees and the agent writes in addresses.
    std::string name;
    // The store's own identifier.
    std::string id;
    // The account or source it belongs to, empty when none.
    std::string about;
    // Whether new records can be put in it.
    bool writable = true;
    bool operator==(const Shelf&) const = default;
};

// The shelf as the agent reads it: {name, address, about (only when not empty), read_only: true (only when
// not writable)}.
base::Json shelf_json(Place kind, const Shelf& shelf);

}  // namespace computer::records
