#include "computer/files/member.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/mac.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Folders the Mac shows as one document, never to be opened as folders; compared exactly.
constexpr std::array<std::string_view, 4> kPackages = {".numbers", ".pages", ".key", ".app"};

Json modified_of(const struct stat& info) {
    return info.st_mtim.tv_sec >= 0 ? Json(base::utc(info.st_mtim.tv_sec)) : Json(nullptr);
}

// One listed entry and what it sorts by.
struct Listed {
    bool dir;
    std::string lower;
    Json record;
};

Listed listed(const fs::path& folder, std::string_view raw, const struct stat& info) {
    std::string name = base::text::lossy(raw);
    const bool package = std::ranges::find(kPackages, fs::path{raw}.extension().native()) != kPackages.end();
    const bool dir = S_ISDIR(info.st_mode) && !package;
    Json record = Json::object();
    record["name"] = name;
    record["path"] = tilde(folder / raw);
    record["dir"] = dir;
    record["bytes"] = S_ISREG(info.st_mode) ? Json(static_cast<std::uint64_t>(info.st_size)) : Json(nullptr);
    record["modified"] = modified_of(info);
    return {dir, base::text::lower(name), std::move(record)};
}

Json cloud_record(const mac::Cloud& cloud) {
    Json record = Json::object();
    record["name"] = cloud.name;
    record["path"] = tilde(cloud.path);
    record["dir"] = true;
    record["bytes"] = nullptr;
    record["modified"] = nullptr;
    return record;
}

}  // namespace

std::expected<std::vector<Json>, std::string> list_for_member(const std::vector<std::string>& folders,
                                                              std::string_view path) {
    // The folder is read through what the guard held, so the entries are those of the folder it accepted.
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    if (!held->is_folder()) return std::unexpected(std::string(kNotAFolder));
    const fs::path& folder = held->path();
    auto reading = base::Folder::open(held->at());
    if (!reading) return std::unexpected(std::string(kCannotRead));

    std::vector<Listed> entries;
    while (entries.size() < kMostForMember) {
        const auto entry = reading->next();
        if (!entry) break;
        if (entry->name.starts_with('.')) continue;
        // The agent's own rule for every entry: a link that leads out of the grant, or into a hidden or
        // private place, is not shown.
        const fs::path full = folder / entry->name;
        if (!acts::inside(folders, full.native(), true)) continue;
        struct stat info;
        if (::fstatat(reading->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.push_back(listed(folder, entry->name, info));
    }
    std::ranges::stable_sort(entries, [](const Listed& a, const Listed& b) {
        if (a.dir != b.dir) return a.dir;
        return a.lower < b.lower;
    });

    std::vector<Json> shown;
    for (const auto& cloud : mac::clouds(resolved(home()), folder))
        shown.push_back(cloud_record(cloud));
    for (auto& entry : entries)
        shown.push_back(std::move(entry.record));
    return shown;
}

bool granted_itself(const std::vector<std::string>& folders, const fs::path& path) {
    if (same_path(resolved(home()).native(), path.native())) return true;
    // A folder granted by a path that runs through a link is the folder the link leads to as well.
    return std::ranges::any_of(folders, [&](const std::string& folder) {
        return same_path(folder, path.native()) ||
               same_path(resolved(untilde(folder)).native(), path.native());
    });
}

std::expected<std::string, acts::No> leaf(std::string_view name) {
    const std::string_view clean = base::text::trim(name);
    const bool refused = clean.empty() || clean.starts_with('.') ||
                         clean.find_first_of("/:\\") != std::string_view::npos ||
                         std::ranges::any_of(base::text::characters(clean), [](std::string_view character) {
                             return base::text::control(base::text::first(character).value_or(0));
                         });
    if (refused) return std::unexpected(acts::No{std::string(kBadName)});
    return std::string(clean);
}

std::optional<Json> glance(const fs::path& path) {
    struct stat info;
    if (base::has_nul(path.native()) || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Json state = Json::object();
    state["sha256"] = nullptr;
    state["bytes"] = static_cast<std::uint64_t>(info.st_size);
    state["modified"] = modified_of(info);
    return state;
}

std::optional<Json> carried(const fs::path& from, const fs::path& to, const std::optional<Json>& state) {
    if (!state) return std::nullopt;
    Json entry = acts::seen(to, *state, *state);
    entry["from"] = tilde(from);
    return entry;
}

base::Json computer_list(const Computer& computer, std::string_view path) {
    const Config config = computer.snapshot();
    base::Json answer = base::Json::object();
    if (!config.enabled) {
        answer["ok"] = false;
        answer["reason"] = kOff;
        return answer;
    }
    auto entries = list_for_member(config.folders, path);
    answer["ok"] = entries.has_value();
    if (entries)
        answer["entries"] = std::move(*entries);
    else
        answer["reason"] = acts::plain(entries.error()).text;
    return answer;
}

}  // namespace computer::files
