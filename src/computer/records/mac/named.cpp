#include "computer/records/mac/named.hpp"

#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "base/text.hpp"

namespace computer::records::mac {

std::vector<Shelf> named(std::vector<Shelf> shelves) {
    std::unordered_map<std::string, std::size_t> bearing;
    for (const Shelf& shelf : shelves)
        ++bearing[base::text::lower(shelf.name)];
    for (Shelf& shelf : shelves) {
        if (bearing[base::text::lower(shelf.name)] > 1 && !shelf.about.empty())
            shelf.name = fmt::format("{} ({})", shelf.name, shelf.about);
    }
    return shelves;
}

bool has(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    return base::text::lower(text).find(base::text::lower(needle)) != std::string::npos;
}

}  // namespace computer::records::mac
