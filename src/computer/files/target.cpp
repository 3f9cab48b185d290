#include "computer/files/target.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramKind = ".app";

std::unexpected<std::string> refused_why(std::string_view code, std::string_view text,
                                         std::string_view value) {
    return std::unexpected(acts::why(code, fmt::format(fmt::runtime(text), value, value)));
}

// Whether the item is one of the granted folders or holds one.
bool holds_a_grant(const fs::path& item, const std::vector<std::string>& folders) {
    return std::ranges::any_of(folders, [&](const std::string& folder) {
        return below(item.native(), folder) || below(item.native(), resolved(untilde(folder)).native());
    });
}

}  // namespace

std::string_view trimmed(std::string_view path) {
    std::string_view text = base::text::trim(path);
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return text;
}

std::expected<acts::Held, std::string> target(const std::vector<std::string>& folders,
                                              std::string_view path) {
    const fs::path named{trimmed(path)};
    const fs::path leaf = named.filename();
    if (!named.has_parent_path() || leaf.empty() || leaf == "..")
        return refused_why("never", kNotMovable, path);

    auto parent = acts::hold(folders, named.parent_path().native(), true);
    if (!parent) return std::unexpected(std::move(parent.error()));
    const std::string name = base::text::lossy(leaf.native());
    if (name.starts_with('.')) return refused_why("never", acts::kHidden, path);

    // The item itself in the folder held: a link is an item of its own, never what it leads to.
    auto item = parent->entry(leaf.native());
    if (!item) return refused_why("no_means", kNothingAt, path);

    const fs::path home = resolved(computer::home());
    if (same_path(item->path().native(), home.native()) || holds_a_grant(item->path(), folders))
        return refused_why("never", kGranted, path);
    if (same_path(parent->path().native(), home.native()) &&
        std::ranges::find(kOwnFolders, name) != kOwnFolders.end())
        return refused_why("never", kOwnFolder, path);
    if (item->is_folder() && base::text::ascii_lower(name).ends_with(kProgramKind))
        return refused_why("no_means", kProgram, name.substr(0, name.size() - kProgramKind.size()));
    return std::move(*item);
}

}  // namespace computer::files
