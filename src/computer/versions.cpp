#include "computer/versions.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/versions/mac.hpp"

namespace computer::versions {
namespace {

using base::Json;
namespace fs = std::filesystem;

// The text with its first `from` made `to`; the reason frame in front of it stays.
std::string reworded(std::string text, std::string_view from, std::string_view to) {
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

Json item(const Version& version) {
    Json shown = {{"id", version.id}, {"saved", version.saved}};
    if (version.by) shown["by"] = *version.by;
    return shown;
}

}  // namespace

std::string name_of(const std::filesystem::path& path) {
    return base::text::lossy(path.filename().native());
}

std::expected<Json, std::string> history(const std::vector<std::string>& folders, std::string_view path) {
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    // The system's store of versions is asked by the file's path, right away.
    auto file = acts::by_name(*held);
    if (!file) return std::unexpected(std::move(file.error()));
    const std::string name = name_of(*file);
    const auto kept = mac::versions(*file);

    Json items = Json::array();
    for (const auto& version : kept)
        items.push_back(item(version));
    std::string receipt = kept.empty()       ? fmt::format(fmt::runtime(kNoVersion), name)
                          : kept.size() == 1 ? fmt::format(fmt::runtime(kOneVersion), name)
                                             : fmt::format(fmt::runtime(kVersions), name, kept.size());
    Json answer = {{"success", true}, {"receipt", std::move(receipt)}, {"versions", std::move(items)}};
    if (!kept.empty()) answer["note"] = kHistoryNote;
    return answer;
}

std::expected<Version, std::string> find(const std::filesystem::path& path, std::string_view id) {
    const std::string_view wanted = base::text::trim(id);
    for (auto& version : mac::versions(path))
        if (base::text::ascii_iequal(version.id, wanted)) return std::move(version);
    return std::unexpected(fmt::format(fmt::runtime(kUnknown), name_of(path), wanted));
}

std::expected<Json, std::string> restore(Computer& computer, const std::vector<std::string>& folders,
                                         std::string_view path, std::string_view id) {
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    const fs::path& file = held->path();
    const std::string name = name_of(file);

    auto chosen = find(file, id);
    if (!chosen) return std::unexpected(reworded(std::move(chosen.error()), kNotRead, kNotRestored));

    if (const auto app = apps::owner(acts::kind_of(file)); app && open_there.filled()) {
        if (auto refused = open_there(computer, *app, file, name))
            return std::unexpected(reworded(std::move(*refused), kNotChanged, kNotRestored));
    }

    const Json before = acts::file_state(*held);
    // The system's store keeps and puts back a version of the file by its path: handed it after the app's
    // answer, right away, while it still leads to the file held.
    auto given = acts::by_name(*held);
    if (!given) return std::unexpected(std::move(given.error()));
    auto kept = mac::keep(*given);
    if (!kept) return std::unexpected(fmt::format(fmt::runtime(kNotKept), name, kept.error()));
    if (auto replaced = mac::replace(*given, *chosen); !replaced)
        return std::unexpected(
            fmt::format(fmt::runtime(kNotReplaced), name, chosen->saved, replaced.error(), *kept));
    const Json after = acts::state_now(*held);

    Json answer = acts::ok(fmt::format(fmt::runtime(kRestored), name, chosen->saved, *kept),
                           acts::record(kRestoredAct, name, true));
    std::vector<Json> witnessed;
    if (!before.is_null()) witnessed.push_back(acts::seen(file, before, after));
    return acts::with_witness(std::move(answer), std::move(witnessed));
}

}  // namespace computer::versions
