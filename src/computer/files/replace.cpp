#include "computer/files/replace.hpp"

#include <fmt/format.h>

#include "base/files.hpp"

namespace computer::files {
namespace {

base::Locks& locks() {
    static base::Locks table;
    return table;
}

std::string could_not_write(int error) {
    return fmt::format(fmt::runtime(kCouldNotWrite), base::error_text(error));
}

}  // namespace

Lock lock(const std::filesystem::path& path) {
    return locks().hold(path.lexically_normal().native());
}

std::expected<void, std::string> replace(const Lock&, const acts::Held& file, std::string_view bytes) {
    const std::filesystem::path named = file.named();
    auto sibling =
        base::Sibling::make(named, base::sibling_of(named), base::Keep::mode_and_attributes, file.at());
    if (!sibling) return std::unexpected(could_not_write(sibling.error().error));
    if (auto wrote = base::write_all(sibling->fd(), bytes); !wrote)
        return std::unexpected(could_not_write(wrote.error()));
    // A failure to flush the folder comes after the rename: the new content is in place by then.
    if (auto placed = sibling->put_in_place(); !placed && !sibling->placed())
        return std::unexpected(could_not_write(placed.error().error));
    return {};
}

}  // namespace computer::files
