#include "computer/workspace/edit_in_office.hpp"

#include <algorithm>
#include <ranges>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/core/paths.hpp"
#include "computer/workspace/place.hpp"

namespace computer::workspace {
namespace {

// The "/"-separated parts of a workspace path, empty ones included.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    for (const auto part : std::views::split(path, '/'))
        parts.emplace_back(part.begin(), part.end());
    return parts;
}

}  // namespace

bool stays_in(std::string_view path) {
    if (path.empty() || base::has_nul(path)) return false;
    // An empty segment is a leading, doubled or trailing "/"; a dot first is ".", ".." or a hidden name.
    return std::ranges::none_of(
        segments(path), [](std::string_view segment) { return segment.empty() || segment.front() == '.'; });
}

std::optional<std::filesystem::path> where_in_the_place(const std::filesystem::path& root,
                                                        std::string_view path) {
    if (!stays_in(path)) return std::nullopt;
    std::filesystem::path local = root;
    for (const std::string_view segment : segments(path))
        local /= segment;
    return local;
}

decltype(shown_at) shown_at{[](const Pairing& pairing, finder::Finder& finder, std::string_view workspace,
                               std::string_view path) -> std::expected<std::filesystem::path, acts::No> {
    return placed(pairing, finder, workspace, path, where_in_the_place);
}};

}  // namespace computer::workspace
