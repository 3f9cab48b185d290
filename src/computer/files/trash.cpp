#include "computer/files/trash.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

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

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The ledger of what the agent trashed; its lock serialises every change of it.
const Ledger TRASHED{kLedger, kMostTrashed};

Json row_of(const Trashed& trashed) {
    Json row = Json::array({trashed.was, trashed.now});
    if (trashed.mark) {
        Json mark = Json::object();
        mark["device"] = trashed.mark->device;
        mark["inode"] = trashed.mark->inode;
        mark["from"] = trashed.mark->from;
        mark["when"] = trashed.mark->when;
        if (trashed.pending) mark["pending"] = true;
        row.push_back(std::move(mark));
    }
    return row;
}

Trashed trashed_of(const Json& row) {
    Trashed trashed{row[0].get<std::string>(), row[1].get<std::string>(), std::nullopt};
    if (row.size() < 3 || !row[2].is_object()) return trashed;
    const Json& mark = row[2];
    const auto device = base::json::as_u64(mark.value("device", Json{}));
    const auto inode = base::json::as_u64(mark.value("inode", Json{}));
    const auto from = base::json::as_text(mark.value("from", Json{}));
    const auto when = base::json::as_text(mark.value("when", Json{}));
    if (device && inode && from && when) trashed.mark = Mark{*device, *inode, *from, *when};
    trashed.pending = trashed.mark && mark.value("pending", Json{}) == Json(true);
    return trashed;
}

// Replaces the pending row of the key and its item with the row settled, or drops it (none given).
void settle_row(const fs::path& config, const Trashed& pending, const std::optional<Trashed>& settled) {
    TRASHED.change_rows(config, [&](std::vector<Json>& rows) {
        const auto found = std::ranges::find_if(rows, [&](const Json& row) { return trashed_of(row) == pending; });
        if (found == rows.end()) return false;
        if (settled)
            *found = row_of(*settled);
        else
            rows.erase(found);
        return true;
    });
}

// The row of an item that lies in the Trash at `now`, marked as the Trash wrote it down.
Trashed settled_row(const std::string& was, const fs::path& now, std::uint64_t device, std::uint64_t inode) {
    const auto record = platform::mac::trash_record(now).value_or(::mac::Trash::Record{});
    return {was, now.string(), Mark{device, inode, record.from, record.when}};
}

// The newest row for the key.
std::vector<Json>::iterator newest(std::vector<Json>& rows, std::string_view key) {
    const auto found = std::ranges::find_if(rows.rbegin(), rows.rend(), [&](const Json& row) {
        return row[0].get_ref<const std::string&>() == key;
    });
    return found == rows.rend() ? rows.end() : std::prev(found.base());
}

// Whether what lies at the name in the folder is the item the mark tells of.
bool marked(const InTrash& item, const Mark& mark) {
    if (item.info.st_dev != mark.device || item.info.st_ino != mark.inode) return false;
    const auto record = platform::mac::trash_record(item.path);
    return record.value_or(::mac::Trash::Record{}) == ::mac::Trash::Record{mark.from, mark.when};
}

}  // namespace

std::vector<Trashed> ledger(const fs::path& config) {
    std::vector<Trashed> found;
    for (const Json& row : TRASHED.rows(config))
        found.push_back(trashed_of(row));
    return found;
}

void remember(const fs::path& config, const Trashed& trashed) {
    TRASHED.change_rows(config, [&](std::vector<Json>& rows) {
        rows.push_back(row_of(trashed));
        return true;
    });
}

void forget(const fs::path& config, std::string_view key) {
    TRASHED.change_rows(config, [&](std::vector<Json>& rows) {
        const auto found = newest(rows, key);
        if (found == rows.end()) return false;
        rows.erase(found);
        return true;
    });
}

bool InTrash::still() const {
    struct stat now;
    return ::fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && base::same_file(now, info);
}

void settle_pending(const fs::path& config) {
    for (const Trashed& row : ledger(config)) {
        if (!row.pending) continue;
        const auto there = platform::mac::found_in_the_trash(untilde(row.was), row.mark->device, row.mark->inode);
        settle_row(config, row,
                   there ? std::optional{settled_row(row.was, *there, row.mark->device, row.mark->inode)}
                         : std::nullopt);
    }
}

std::optional<InTrash> in_the_trash(const fs::path& config, std::string_view key) {
    auto rows = TRASHED.rows(config);
    const auto found = newest(rows, key);
    if (found == rows.end()) return std::nullopt;
    const Trashed trashed = trashed_of(*found);
    const fs::path path{trashed.now};
    if (!trashed.mark || base::has_nul(path.native()) || !path.has_filename() || !path.has_parent_path())
        return std::nullopt;

    InTrash item;
    item.folder = base::Fd{::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    item.name = path.filename().native();
    item.path = path;
    if (!item.folder.open() ||
        ::fstatat(item.folder.get(), item.name.c_str(), &item.info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !marked(item, *trashed.mark))
        return std::nullopt;
    return item;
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
    const fs::path& where = item->path();
    const std::string name = acts::leaf_of(where);
    const std::string key = tilde(where);

    // What goes is the very item the rules were applied to, reached through the folder held.
    if (!item->at_its_name())
        return std::unexpected(fmt::format(fmt::runtime(acts::kChanging), trimmed(path)));
    // Written down before it moves: a crash in between leaves a row the next start settles, never an item in
    // the Trash the ledger does not know.
    const auto device = static_cast<std::uint64_t>(item->info().st_dev);
    const auto inode = static_cast<std::uint64_t>(item->info().st_ino);
    const Trashed pending{key, "", Mark{device, inode, "", ""}, true};
    remember(computer.path(), pending);
    auto moved = platform::mac::trash(where, item->named());
    if (!moved) {
        settle_row(computer.path(), pending, std::nullopt);
        return std::unexpected(fmt::format(fmt::runtime(kNotDeleted), moved.error()));
    }
    settle_row(computer.path(), pending, settled_row(key, *moved, device, inode));
    computer.read().forget(where.string());
    return acts::with_witness(
        acts::ok(fmt::format(fmt::runtime(kTrashed), name, kTrash, key), acts::record("trashed", name, true)),
        {gone(where)});
}

std::expected<Json, std::string> restore(Computer& computer, const std::vector<std::string>& folders,
                                         std::string_view path) {
    const std::string key = key_of(path);
    const auto not_here = [&] {
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kNotTrashedHere), key, kTrash)));
    };
    const auto there = in_the_trash(computer.path(), key);
    if (!there) return not_here();

    // The place it goes back to is one the agent may still put something in, reached without a link.
    auto destination = acts::hold(folders, key, false);
    if (!destination) return std::unexpected(std::move(destination.error()));
    if (destination->exists()) return std::unexpected(fmt::format(fmt::runtime(kPlaceTaken), key));
    if (auto made = destination->make_folders(false); !made)
        return std::unexpected(
            fmt::format(fmt::runtime(kCouldNotMakeItsFolder), base::error_text(made.error())));

    if (!there->still()) return not_here();
    // The rename refuses a place taken since the look above: what the member put there stays.
    if (auto moved = base::rename_free(there->folder.get(), there->name.c_str(), destination->folder(),
                                       destination->names().front().c_str());
        !moved) {
        if (moved.error() == EEXIST) return std::unexpected(fmt::format(fmt::runtime(kPlaceTaken), key));
        return std::unexpected(fmt::format(fmt::runtime(kNotRestored), base::error_text(moved.error())));
    }
    platform::mac::left_the_trash(there->path);
    forget(computer.path(), key);
    const std::string name = acts::leaf_of(destination->path());
    return acts::ok(fmt::format(fmt::runtime(kPutBack), name, key), acts::record("restored", name, true));
}

}  // namespace computer::files
