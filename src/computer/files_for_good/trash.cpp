#include "computer/files_for_good/trash.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/acts/write.hpp"
#include "computer/computer.hpp"
#include "computer/files_for_good/target.hpp"
#include "computer/paths.hpp"
#include "computer/platform/mac/services.hpp"

namespace computer::files_for_good {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Every change of a ledger reads, changes and writes it whole under this one lock.
std::mutex LEDGER;

fs::path ledger_file(const fs::path& config) {
    return config.parent_path() / kLedger;
}

bool present(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<Trashed> read_ledger(const fs::path& config) {
    auto bytes = base::read_regular(ledger_file(config));
    if (!bytes) return {};
    auto parsed = base::json::parse(*bytes);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<Trashed> pairs;
    for (const Json& pair : *parsed) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
        pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return pairs;
}

// Writes the newest pairs whole; a failure is let go, as the act that changed the ledger has been done.
void keep_ledger(const fs::path& config, const std::vector<Trashed>& pairs) {
    Json list = Json::array();
    const std::size_t first = pairs.size() > kMostTrashed ? pairs.size() - kMostTrashed : 0;
    for (std::size_t i = first; i < pairs.size(); ++i)
        list.push_back(Json::array({pairs[i].first, pairs[i].second}));
    auto text = base::json::compact(list);
    if (!text) return;
    const fs::path file = ledger_file(config);
    if (auto written = base::write_beside(file, *text)) (void)base::put_in_place(*written, file);
}

// The newest pair for the key.
std::vector<Trashed>::const_iterator newest(const std::vector<Trashed>& pairs, std::string_view key) {
    const auto found = std::ranges::find(pairs.rbegin(), pairs.rend(), key, &Trashed::first);
    return found == pairs.rend() ? pairs.end() : std::prev(found.base());
}

}  // namespace

std::vector<Trashed> ledger(const fs::path& config) {
    std::lock_guard hold{LEDGER};
    return read_ledger(config);
}

void remember(const fs::path& config, Trashed trashed) {
    std::lock_guard hold{LEDGER};
    auto pairs = read_ledger(config);
    pairs.push_back(std::move(trashed));
    keep_ledger(config, pairs);
}

void forget(const fs::path& config, std::string_view key) {
    std::lock_guard hold{LEDGER};
    auto pairs = read_ledger(config);
    const auto found = newest(pairs, key);
    if (found == pairs.end()) return;
    pairs.erase(found);
    keep_ledger(config, pairs);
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
