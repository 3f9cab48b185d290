// Moving items to the Trash, and back. What the agent trashes is written down in the ledger `trashed.json`
// beside computer.json: where the item was (in `~/` form), where it is in the Trash, and what tells that very
// item from another the Trash gives the same name once it is emptied (its mark), oldest first, so the agent
// can put it back, or erase it for good once it has left the granted folders, and never touches anything else
// that came to lie there. The ledger keeps the newest 500 rows; it is changed under one lock and written
// through a temporary file and a rename, so acts that trash at the same moment, or a crash, never lose a row.
// A row is written before its item moves, marked pending, and settled once the Trash says where the item
// went; a row a crash left pending is settled at the next start (`settle_pending`), kept when the item lies
// in the Trash and dropped when it never went.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::files {

inline constexpr std::string_view kLedger = "trashed.json";
inline constexpr std::size_t kMostTrashed = 500;
// What the texts call the Trash.
inline constexpr std::string_view kTrash = "Trash";

// {} is the system's words.
inline constexpr std::string_view kNotDeleted = "Nothing was deleted: {}";
// The item's name, `kTrash` and where it was in `~/` form.
inline constexpr std::string_view kTrashed = "Moved {} to the {}. Restore {} puts it back.";
// Where it was in `~/` form, then `kTrash`. Framed `no_means`.
inline constexpr std::string_view kNotTrashedHere =
    "Nothing was restored: wenlox did not move {0} to the {1}, or it has left it. If it is there, they put "
    "it "
    "back from the {1} themselves.";
// {} is where it was in `~/` form.
inline constexpr std::string_view kPlaceTaken = "Nothing was restored: something is at {} already.";
// {} is the system's words.
inline constexpr std::string_view kNotRestored = "Nothing was restored: {}";
// Its name and where it was in `~/` form.
inline constexpr std::string_view kPutBack = "Put {} back at {}.";

// What tells an item the agent trashed from anything else that comes to lie under its name in the Trash: the
// file itself (its device and inode) and what the Trash wrote down of it (where it came from, when it went).
struct Mark {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string from;
    std::string when;
    bool operator==(const Mark&) const = default;
};

// One row of the ledger: where the item was, in `~/` form, where it is in the Trash, and its mark. A row
// written before marks were kept has none, and its item is never acted on: nothing tells it is the same. A
// pending row is written before the move: it knows the item (its device and inode) but not yet where it went.
struct Trashed {
    std::string was;
    std::string now;
    std::optional<Mark> mark;
    bool pending = false;
    bool operator==(const Trashed&) const = default;
};

// The ledger that lies beside the settings file `config`. Nothing that can be read as one is empty.
std::vector<Trashed> ledger(const std::filesystem::path& config);
// Adds a row as the newest.
void remember(const std::filesystem::path& config, const Trashed& trashed);
// Drops the newest row for the key; the file is not written when there is none.
void forget(const std::filesystem::path& config, std::string_view key);
// Settles the rows a crash left pending: each is kept, with where its item lies, when the Trash holds the
// item, and dropped when it does not. Called at start-up, before any act runs.
void settle_pending(const std::filesystem::path& config);

// An item the agent trashed, lying in the Trash as it went there: the folder holding it (held open), its name
// and full path there, and what it is.
struct InTrash {
    base::Fd folder;
    std::string name;
    std::filesystem::path path;
    struct stat info {};
    // Whether its name in the folder held still names that very item: the look taken right before acting.
    bool still() const;
};
// The item the newest row for the key names, while what lies at its place in the Trash is still the item
// the agent put there (by its mark); nothing otherwise.
std::optional<InTrash> in_the_trash(const std::filesystem::path& config, std::string_view key);

// The key of an act's path: trimmed of white space and trailing "/", in `~/` form.
std::string key_of(std::string_view path);

// `ComputerTrash`: the item moves to the member's Trash and into the ledger, and leaves the read map.
std::expected<base::Json, std::string> trash(Computer& computer, const std::vector<std::string>& folders,
                                             std::string_view path);

// `ComputerRestore` without a part: the item the ledger names goes back where it was, when that place is
// still free and the guard still lets the agent put something there.
std::expected<base::Json, std::string> restore(Computer& computer, const std::vector<std::string>& folders,
                                               std::string_view path);

// The witness of an item that is gone: no state before or after.
base::Json gone(const std::filesystem::path& item);

}  // namespace computer::files
