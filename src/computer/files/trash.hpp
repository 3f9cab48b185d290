// Moving items to the Trash, and back. What the agent trashes is written down in the ledger `trashed.json`
// beside computer.json: where the item was (in `~/` form) and where it is in the Trash, oldest first, so the
// agent can put it back, or erase it for good once it has left the granted folders. The ledger keeps the
// newest 500 pairs; it is changed under one lock and written through a temporary file and a rename, so acts
// that trash at the same moment, or a crash, never lose a pair.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::files_for_good {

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

// Where an item was, in `~/` form, and where it is in the Trash.
using Trashed = std::pair<std::string, std::string>;

// The ledger that lies beside the settings file `config`. Nothing that can be read as one is empty.
std::vector<Trashed> ledger(const std::filesystem::path& config);
// Adds a pair as the newest.
void remember(const std::filesystem::path& config, Trashed trashed);
// Drops the newest pair for the key; the file is not written when there is none.
void forget(const std::filesystem::path& config, std::string_view key);
// Where the newest pair for the key says its item is, while something is still there.
std::optional<std::filesystem::path> in_the_trash(const std::filesystem::path& config, std::string_view key);

// The key of an act's path: trimmed of white space and trailing "/", in `~/` form.
std::string key_of(std::string_view path);

// `ComputerTrash`: the item moves to the member's Trash and into the ledger, and leaves the read map.
std::expected<base::Json, std::string> trash(Computer& computer, const std::vector<std::string>& folders,
                                             std::string_view path);

// `ComputerRestore` without a part: the item the ledger names goes back where it was, when that place is
// still free.
std::expected<base::Json, std::string> restore(Computer& computer, std::string_view path);

// The witness of an item that is gone: no state before or after.
base::Json gone(const std::filesystem::path& item);

}  // namespace computer::files_for_good
