// Erasing a file or folder for good. Nothing goes before the member approved a card that says exactly what
// goes: how many files, how large, of what kind, from where. The card and its document reference are drawn
// from a survey of the item where it stands, reached through the folder held, and nothing is moved until the
// sign-off matches that card. Only then is the item taken out of reach, renamed into a private holding folder
// beside it (noted first, so a crash leaves nothing hidden), and surveyed again there: a sign-off given for
// an earlier state releases nothing, what is deleted is exactly what was surveyed (a file put into the folder
// meanwhile lands in a new folder at its place and stays), and an item whose second survey differs goes back
// whole.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::files {

// The approval class of an erase.
inline constexpr std::string_view kErases = "erases";

// A survey counts at most this many entries and runs at most this long; the count then reads "more than".
inline constexpr std::uint64_t kMostSurveyed = 200'000;
inline constexpr base::Duration kLongestSurvey = std::chrono::seconds{10};

// {} is the item's name.
inline constexpr std::string_view kDeleteForGood = "Delete {} for good";
inline constexpr std::string_view kWaits =
    "Deleting {} for good waits for the member's approval; nothing was changed.";
// {} is the number counted.
inline constexpr std::string_view kMoreThan = "more than {}";
// {} is the system's words.
inline constexpr std::string_view kCouldNotDelete = "Could not delete it: {}";
// The name, the number of files and the size, as the card shows it, of what was deleted.
inline constexpr std::string_view kErased = "Deleted {} for good ({} files, {}).";
// An item held aside that could not go back to its place, where something else stands now: its name, where it
// was and where it is now, both in `~/` form.
inline constexpr std::string_view kCouldNotGoBack =
    "{} could not go back to {}, where something else stands now; it is beside it as {}.";

// What an erase would take away.
struct Survey {
    std::string kind;         // "folder", "file" or "link"
    std::uint64_t files = 0;  // the files counted: 1 for a file or a link
    std::uint64_t bytes = 0;  // their sizes together
    bool stopped = false;     // the count stopped at a limit
    std::string digest;       // SHA-256 hex of the sizes and times counted
};

// Surveys the item (described by `info`, its own metadata), named `item` in the digest; a folder is read
// through `folder`, a descriptor of it, depth first, counting every entry but folders (hidden ones too) and
// following no link at any level. The digest is built in one pass over the entries in the order of their
// paths. A survey stops early, as at its limits, once the agent is stopping.
Survey survey(int folder, const std::filesystem::path& item, const struct stat& info, base::Clock& clock);

// The card for erasing the surveyed item `name`, which the act named `where` (`~/` form), and its document
// reference.
std::string card(const Survey& survey, std::string_view name, std::string_view where);
std::string doc_of(const Survey& survey);

// `ComputerErase` of the act's path: the item the target rules allow, or one the agent trashed before that
// is still in the Trash; held until the member approves, then deleted for good.
std::expected<base::Json, std::string> erase(Computer& computer, const base::Json& act,
                                             const std::vector<std::string>& folders, std::string_view path,
                                             base::Clock& clock = base::system_clock());

// Called once a released item is held out of reach, before it is surveyed again there and deleted or put
// back; a test acts on the item's place meanwhile.
extern base::Hook<void(const std::filesystem::path& item)> erase_held;

}  // namespace computer::files
