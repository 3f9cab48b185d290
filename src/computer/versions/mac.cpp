#include "computer/versions/mac.hpp"

#include <algorithm>
#include <cstdint>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"

namespace computer::versions::mac {

std::pair<std::string, std::filesystem::path> id_of(const ::mac::FileVersion& version) {
    return {base::text::lossy(version.stored.stem().native()), version.stored};
}

std::vector<Version> versions(const std::filesystem::path& path) {
    if (path.empty()) return {};
    struct Dated {
        Version version;
        std::int64_t seconds;
    };
    std::vector<Dated> dated;
    for (const auto& kept : ::mac::versions().others(path)) {
        auto [id, stored] = id_of(kept);
        if (id.empty()) continue;
        const std::int64_t seconds = kept.saved.value_or(0);
        std::optional<std::string> by;
        if (kept.saved_by && !base::text::trim(*kept.saved_by).empty()) by = kept.saved_by;
        dated.push_back(
            {Version{std::move(id), acts::utc(seconds), std::move(stored), std::move(by)}, seconds});
    }
    std::ranges::stable_sort(dated, std::ranges::greater{}, &Dated::seconds);
    std::vector<Version> listed;
    listed.reserve(dated.size());
    for (auto& one : dated)
        listed.push_back(std::move(one.version));
    return listed;
}

namespace {

std::string reason(std::string words) {
    return words.empty() ? std::string(kNoReason) : std::move(words);
}

}  // namespace

std::expected<std::string, std::string> keep(const std::filesystem::path& path) {
    auto kept = ::mac::versions().keep(path);
    if (!kept) return std::unexpected(reason(std::move(kept.error())));
    return id_of(*kept).first;
}

std::expected<void, std::string> replace(const std::filesystem::path& path, const Version& version) {
    auto& store = ::mac::versions();
    for (const auto& kept : store.others(path)) {
        if (!base::text::ascii_iequal(id_of(kept).first, version.id)) continue;
        auto replaced = store.replace(path, kept);
        if (!replaced) return std::unexpected(reason(std::move(replaced.error())));
        return {};
    }
    return std::unexpected(std::string(kGone));
}

}  // namespace computer::versions::mac
