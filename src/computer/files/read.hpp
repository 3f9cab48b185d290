// Reading a file's words and listing a folder, in the granted folders. A read is also a promise about the
// future: the digest of what was read goes into the read map, and the writing acts refuse to replace a file
// that has changed since.
//
// files/ holds, all in `files`: reading `read_file`, `body_of` and listing `list` (read.hpp); finding `find`
// (find.hpp), with the cloud places a listing shows and the index's hits `mac::clouds`, `mac::index_hits`
// (mac.hpp); writing, copying and moving `write_file`, `copy_file`, `move_file`, with the moment a move has
// looked `move_checked` (write.hpp); the one change of a file in place, `lock`, `Replacement` and `replace`,
// which saves and the office and PDF edits use (replace.hpp); what the file acts set aside for a while, noted
// so that the next start settles what a crash left, `Noted`, `Aside`, `note_in`, `settle`, with the look for
// an earlier version's holding folders `sweep` and the put-back `put_back` (aside.hpp). What may go or move
// at all, held as itself, `target` (target.hpp); the Trash and its ledger of marked items, each row written
// pending before its item moves, `trash`, `restore`, `ledger`, `remember`, `forget`, `settle_pending`,
// `in_the_trash`, `Trashed`, `Mark`, `InTrash`, `key_of`, `gone` (trash.hpp); erasing for good, the card
// drawn where the item stands and the item held aside once released, `erase`, `survey`, `card`, `doc_of`,
// with the moment it is held `erase_held` (erase.hpp); the folder copy `copy_folder` (copy.hpp). The member's
// own file browser in the settings page: the listing `computer_list`, `list_for_member` and what the member's
// actions share, `granted_itself`, `leaf`, `glance`, `carried` (member.hpp); the actions
// `new_folder_for_member`, `rename_for_member`, `move_for_member`, `trash_for_member` and their page commands
// `computer_new_folder`, `computer_rename`, `computer_move`, `computer_trash` (member_actions.hpp); an item's
// answer and the report to the workspace's history `own`, `tell_the_record` (own.hpp).
//
// Zip archives as read-only folders, in `archive` below: `split` and `Split` (archive.hpp); in files/archive/
// the inner path's check `inner_name` (paths.hpp), the reader `open`, `entries`, `Entry`, `fetch`,
// `unreadable`, with each directory read whole `directory_read` (entries.hpp), `list`, `entry_bytes` and
// `entry_into` (read.hpp), packing `pack_to`, `gather`, with the moment a folder's items are gathered
// `gathered`, `write_zip` (pack.hpp), copying out `copy`, `unpack_to`, `unpack` (unpack.hpp), and the zip
// library's handles for these sources alone (libzip.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::files {

// A read shows at most `kShown` bytes of a file; the few bytes it takes beyond them only tell that the file
// goes on (a NUL among them counts too).
inline constexpr std::size_t kShown = 60'000;
inline constexpr std::size_t kTaken = 60'004;
// A listing holds at most this many items, cloud places included.
inline constexpr std::size_t kMostListed = 500;

inline constexpr std::string_view kRead = "Read {}.";
// {} is the file's name, twice.
inline constexpr std::string_view kArchiveNote =
    "{} is an archive: List it as a folder ({}/), Read an entry by its path in it, and Copy it \u2014 or an "
    "entry \u2014 to a folder to unpack it.";
inline constexpr std::string_view kNoWords =
    "{} holds no words wenlox can read. If an app on this computer opens it, open it there (ComputerOpen) "
    "and "
    "AppSee shows you that app's window.";
inline constexpr std::string_view kOnlyTheStart =
    "Only the start of the file is shown: it is longer than one read holds.";
// {} is the system's words.
inline constexpr std::string_view kCouldNotReadIt = "Could not read it: {}";
inline constexpr std::string_view kCouldNotListIt = "Could not list it: {}";
// {} are the number of items and the folder in `~/` form.
inline constexpr std::string_view kListed = "Listed {} items in {}.";

// The words of the file at the full path, as {text, note} (each only where it applies); `name` names it in
// the notes. A zip archive is never opened. The bytes are read from `from` when it is given (the file as the
// guard held it, `Held::at`), else from `path`. The refusal carries the system's words.
std::expected<base::Json, std::string> body_of(const std::filesystem::path& path, std::string_view name,
                                               const std::filesystem::path& from = {});

// The answer to reading the file at `path` (an act's text) under the granted folders: its words, recorded
// in the read map and witnessed; or the refusal.
std::expected<base::Json, std::string> read_file(Computer& computer, const std::vector<std::string>& folders,
                                                 std::string_view path);

// The answer listing one level of a folder the path guard accepted: the cloud places it shows first, then
// its visible entries in the order the folder gives them; or the refusal. The entries are read from `from`
// when it is given (the folder as the guard held it, `Held::at`), else from `folder`.
std::expected<base::Json, std::string> list(const std::filesystem::path& folder,
                                            const std::filesystem::path& from = {});

}  // namespace computer::files
