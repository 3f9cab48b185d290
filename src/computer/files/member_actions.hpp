// The member's own file actions from the settings page's file browser: making a folder, renaming an item,
// moving items into a folder and moving them to the Trash. They are the member's, not acts: no approval and
// no read map take part. They keep the agent's limits all the same: only what the path guard accepts is
// touched, a granted folder itself (or the home folder) is never renamed, moved or trashed, and nothing is
// ever overwritten: a new folder is one exclusive mkdir, and a rename or move refuses a name taken even
// after it was looked at. A link is acted on as itself, never as what it leads to.
//
// What renaming, moving and trashing changed is told to the workspace's history (own.hpp); making a folder
// is not.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/json.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/own.hpp"

namespace shell {
class App;
}

namespace computer::files {

// The refusals, each with the reason word "failed"; {} is a path in `~/` form, or the system's words.
inline constexpr std::string_view kMemberTaken = "{} is already there.";
inline constexpr std::string_view kFolderNotMade = "The folder could not be made: {}";
inline constexpr std::string_view kRenameGranted =
    "That is a folder you granted wenlox \u2014 it is renamed in this computer's own file browser.";
inline constexpr std::string_view kRenameTaken = "{} is already there \u2014 nothing was renamed.";
inline constexpr std::string_view kNotRenamed = "It could not be renamed: {}";
inline constexpr std::string_view kMoveGranted =
    "That is a folder you granted wenlox \u2014 it is moved in this computer's own file browser.";
inline constexpr std::string_view kMovedIntoItself = "A folder cannot be moved into itself.";
inline constexpr std::string_view kAlreadyIn = "It is already in that folder.";
inline constexpr std::string_view kMoveTaken = "{} is already there \u2014 nothing was moved.";
inline constexpr std::string_view kNotMovedThere = "It could not be moved: {}";
inline constexpr std::string_view kTrashGranted =
    "That is a folder you granted wenlox \u2014 it is not moved to the Trash from here.";

// Makes the folder `name` in `parent`.
MemberOutcome new_folder_for_member(const std::vector<std::string>& folders, std::string_view parent,
                                    std::string_view name);
// Renames the item at `path` to `name` in its own folder.
MemberOutcome rename_for_member(const std::vector<std::string>& folders, std::string_view path,
                                std::string_view name);
// Moves the item at `path` into the folder `into`, within one file system.
MemberOutcome move_for_member(const std::vector<std::string>& folders, std::string_view path,
                              std::string_view into);
// Moves the item at `path` to the member's Trash. The agent's ledger of what it trashed is not written:
// this was the member's own doing.
MemberOutcome trash_for_member(const std::vector<std::string>& folders, std::string_view path);

// Called with the new place of a rename or move once it was found free, just before the item goes there.
// Nothing is installed in the program; a test makes a file there meanwhile.
extern base::Hook<void(const std::filesystem::path&)> placing;

// `computer_move` and `computer_trash` handle the first this many paths; the rest get no answer.
inline constexpr std::size_t kMostMemberItems = 200;

// The one question before anything goes to the Trash. {} of the title is the item's name in quotes
// (`kOneItem`) or the number of items (`kItems`), then the place; the place alone in the rest.
inline constexpr std::string_view kTrashPlace = "Trash";
inline constexpr std::string_view kTrashTitle = "Move {} to the {}?";
inline constexpr std::string_view kOneItem = "\u201c{}\u201d";
inline constexpr std::string_view kItems = "{} items";
inline constexpr std::string_view kTrashMessage =
    "It leaves its folder on this computer and goes to the {}, where you can take it back out. Nothing is "
    "deleted.";
inline constexpr std::string_view kTrashYes = "Move to {}";
inline constexpr std::string_view kTrashNo = "Cancel";
// No answer in this time is Cancel.
inline constexpr std::chrono::seconds kTrashLimit{120};

// `computer_new_folder`: the item's answer (own.hpp), or the switched-off answer.
base::Json computer_new_folder(const Computer& computer, std::string_view parent, std::string_view name);

// `computer_rename`: the item's answer, or the switched-off answer; a file renamed is told to the workspace.
base::Json computer_rename(const Computer& computer, std::string_view path, std::string_view name,
                           std::optional<std::string_view> workspace);

// `computer_move`: {ok: true, moved: [{from, path}], refused: [{path, why, reason}], into}, the paths as
// the page sent them; without a destination in `to` the member picks one in the folder chooser, and none
// picked answers {ok: true, moved: [], refused: [], cancelled: true}. Blocks, so it runs on the blocking
// pool.
base::Json computer_move(shell::App& app, const Computer& computer, const std::vector<std::string>& paths,
                         std::optional<std::string_view> to, std::optional<std::string_view> workspace);

// `computer_trash`: after the member said yes to the one question, {ok: true, trashed: [paths], refused:
// [{path, why, reason}]}; anything but yes within `kTrashLimit` of the clock answers {ok: true, trashed: [],
// refused: [], cancelled: true}. Blocks, so it runs on the blocking pool.
base::Json computer_trash(shell::App& app, const Computer& computer, const std::vector<std::string>& paths,
                          std::optional<std::string_view> workspace,
                          base::Clock& clock = base::system_clock());

}  // namespace computer::files
