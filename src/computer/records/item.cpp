#include "computer/records/item.hpp"

#include <string>

namespace computer::records {

std::string_view field(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return {};
}

base::Json shelf_json(Place kind, const Shelf& shelf) {
    base::Json entry = base::Json::object();
    entry["name"] = shelf.name;
    entry["address"] = std::string(place::prefix(kind)) + shelf.name;
    if (!shelf.about.empty()) entry["about"] = shelf.about;
    if (!shelf.writable) entry["read_only"] = true;
    return entry;
}

}  // namespace computer::records
