// Changing records: the verbs of the change doors (the entry `records::change` of doors.hpp). Edit sets
// fields of one record; Write makes a new one; Copy puts a person into a group or a photo into an album, or
// hands a photo or a message's attachments to a folder on the Mac (or a file to Photos); Move files a note or
// a message elsewhere; Delete sends a note, a photo or a message where its app keeps what was deleted;
// Restore brings back a note this program sent there, by the Notes ledger.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/wording.hpp"

namespace computer {
class Computer;
}

namespace computer::records {

// Refusals, framed `no_means`. The verb and the kind's prefix.
inline constexpr std::string_view kNotThisWay = "Nothing was done: {} at {} is not done this way.";
// The fields an Edit sets.
inline constexpr std::string_view kEditTakesSet =
    "Nothing was changed: Edit takes `set`, the fields to change ({}).";
// The item noun, the shelf noun.
inline constexpr std::string_view kWriteMakesNew = "Nothing was written: Write makes a new {}, at its {}.";
// The shelf's name.
inline constexpr std::string_view kReadOnly =
    "Nothing was written: {} is read-only (it is subscribed, or its account allows no changes).";
// The item noun with its article.
inline constexpr std::string_view kNotCopied = "Nothing was copied: {} is not copied.";
// The shelf noun with its article, the prefix.
inline constexpr std::string_view kByItsName = "Nothing was copied: `to` is {}, by its name ({}Name).";
inline constexpr std::string_view kMessageBackByMove =
    "Nothing was restored: a message in the Trash comes back by Move \u2014 List mail: names the Trash of "
    "its "
    "account; List it, and Move the message to the mailbox it was in.";
inline constexpr std::string_view kRestoreOneNote =
    "Nothing was restored: Restore takes one note, at the address it had.";
inline constexpr std::string_view kNotMovedByUs =
    "Nothing was restored: wenlox did not move that note to Recently Deleted, or it has left it. If it is "
    "there, they put it back in Notes themselves.";

// Receipts. The fields changed, the title.
inline constexpr std::string_view kChanged = "Changed {} of \u201c{}\u201d.";
inline constexpr std::string_view kOnlyThisOccurrence =
    " Only this occurrence changed; the others of the repeating event are as they were.";
inline constexpr std::string_view kEveryOccurrenceChanged = " It repeats, and every occurrence changed.";
// The title, " in " and the shelf (or nothing), ", " and when (or nothing), the address.
inline constexpr std::string_view kMade = "Made \u201c{}\u201d{}{}. Its address: {}.";
// The title, the shelf's name.
inline constexpr std::string_view kAdded = "Added \u201c{}\u201d to {}.";
// The title, the shelf's name, the address.
inline constexpr std::string_view kMoved = "Moved \u201c{}\u201d to {}. Its address: {}.";
// The title, the note's address as the act named it.
inline constexpr std::string_view kNoteDeleted =
    "Moved \u201c{}\u201d to Recently Deleted in Notes. Restore {} puts it back.";
// The title.
inline constexpr std::string_view kPhotoDeleted =
    "Moved \u201c{}\u201d to Recently Deleted in Photos, as they said yes when macOS asked; it can be put "
    "back from there.";
// The title, the mailbox it was in.
inline constexpr base::Worded kMessagesDeleted{
    .on_mac = "Moved \u201c{}\u201d to the Trash of its account in Mail. It comes back by Move from that Trash "
              "(List mail: names it) to the mailbox it was in, {}.",
    .on_linux = "Moved \u201c{}\u201d to the Trash of its account in Evolution. It comes back by Move from that "
                "Trash (List mail: names it) to the mailbox it was in, {}."};
inline constexpr std::string_view kMessageDeleted = kMessagesDeleted.here();
// The title, the folder's name, the address.
inline constexpr std::string_view kPutBack = "Put \u201c{}\u201d back in {}. Its address: {}.";

// The Notes ledger: [note id, the folder it was in] for each note this program moved to Recently Deleted,
// oldest first, beside computer.json.
inline constexpr std::string_view kNotesLedger = "notes_deleted.json";
inline constexpr std::size_t kMostNotesKept = 500;
using Deleted = std::pair<std::string, std::string>;

// The ledger beside the settings file `config`; a missing, unreadable or malformed one is empty.
std::vector<Deleted> ledger(const std::filesystem::path& config);
// Writes the newest `kMostNotesKept` pairs whole; a failure to write is let go.
void keep(Computer& computer, const std::vector<Deleted>& pairs);
// The note's one pair, as the newest.
void remember(Computer& computer, std::string_view id, std::string_view folder);
// The note leaves the ledger.
void forget(Computer& computer, std::string_view id);

}  // namespace computer::records
