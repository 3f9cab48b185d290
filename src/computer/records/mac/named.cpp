#include "computer/records/mac/named.hpp"

#include <algorithm>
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

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
        if (auto piece = base::text::trim(text.substr(start, end - start)); !piece.empty())
            found.push_back(piece);
        start = end + 1;
    }
    return found;
}

std::string joined(const std::vector<std::string>& parts) {
    return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace computer::records::mac
