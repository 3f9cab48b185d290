#include "computer/files/trash.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/ledger.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/target.hpp"
#include "computer/files/write.hpp"
#include "computer/platform/mac/services.hpp"

namespace computer::files_for_good {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The ledger of what the agent trashed; its lock serialises every change of it.
const Ledger TRASHED{kLedger, kMostTrashed};

bool present(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The newest pair for the key.
std::vector<Trashed>::const_iterator newest(const std::vector<Trashed>& pairs, std::string_view key) {
    const auto found = std::ranges::find(pairs.rbegin(), pairs.rend(), key, &Trashed::first);
    return found == pairs.rend() ? pairs.end() : std::prev(found.base());
}

}  // namespace

std::vector<Trashed> ledger(const fs::path& config) {
    return TRASHED.read(config);
}

void remember(const fs::path& config, Trashed trashed) {
    TRASHED.change(config, [&](std::vector<Trashed>& pairs) {
        pairs.push_back(std::move(trashed));
        return true;
    });
}

void forget(const fs::path& config, std::string_view key) {
    TRASHED.change(config, [&](std::vector<Trashed>& pairs) {
        const auto found = newest(pairs, key);
        if (found == pairs.end()) return false;
        pairs.erase(found);
        return true;
    });
}

std::optional<fs::path> in_the_trash(const fs::path& config, std::string_view key) {
    const auto pairs = ledger(config);
    const auto found = newest(pairs, key);
    if (found == pairs.end() || !present(found->second)) return std::nullopt;
    return fs::path{found->second};
}

std::string key_of(std::string_view path) {
    return tilde(fs::path{untilde(trimmed(path))});
}

Json gone(const fs::path& item) {
    Json entry = acts::seen(item, nullptr, nullptr);
    entry["gone"] = true;
    return entry;
}

std::expected<Json, std::string> trash(Computer& computer, const std::vector<std::string>& folders,
                                       std::string_view path) {
    auto item = target(folders, path);
    if (!item) return std::unexpected(std::move(item.error()));
    const std::string name = acts::leaf_of(*item);
    const std::string key = tilde(*item);

    auto moved = platform::mac::trash(*item);
    if (!moved) return std::unexpected(fmt::format(fmt::runtime(kNotDeleted), moved.error()));
    remember(computer.path(), {key, moved->string()});
    computer.read().forget(item->string());
    return acts::with_witness(
        acts::ok(fmt::format(fmt::runtime(kTrashed), name, kTrash, key), acts::record("trashed", name, true)),
        {gone(*item)});
}

std::expected<Json, std::string> restore(Computer& computer, std::string_view path) {
    const std::string key = key_of(path);
    const auto there = in_the_trash(computer.path(), key);
    if (!there)
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kNotTrashedHere), key, kTrash)));

    const fs::path destination{untilde(key)};
    if (present(destination)) return std::unexpected(fmt::format(fmt::runtime(kPlaceTaken), key));
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error)
        return std::unexpected(fmt::format(fmt::runtime(acts::kCouldNotMakeItsFolder), error.message()));
    // The rename refuses a place taken since the look above: what the member put there stays.
    if (auto moved = base::rename_new(*there, destination); !moved) {
        if (moved.error() == EEXIST) return std::unexpected(fmt::format(fmt::runtime(kPlaceTaken), key));
        return std::unexpected(fmt::format(fmt::runtime(kNotRestored), base::error_text(moved.error())));
    }
    forget(computer.path(), key);
    const std::string name = acts::leaf_of(destination);
    return acts::ok(fmt::format(fmt::runtime(kPutBack), name, key), acts::record("restored", name, true));
}

}  // namespace computer::files_for_good
