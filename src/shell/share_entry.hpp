// The share front where a member chooses to share, and never where they open a file. The file managers'
// actions on the files chosen offer it: a file-manager action `{identifier}.share.desktop` in the data
// folder's `file-manager/actions` (the desktop's shared format for them, which PCManFM, PCManFM-Qt and Caja
// read) named for what it does ("Add to a wenlox workspace"), with the program's icon, for any selection of
// files, whose Exec line starts the front beside this executable with them (`%U`: as file: URIs). Beside the
// program's own desktop entry an application entry of the same name carries the icon, hidden from the
// application menus, and takes no kind of file.
//
// No entry of the front ever takes a kind of file, not even as a kind of a type of its own: a desktop opens a
// file with the first handler of its type or, where none is installed, of any type it is a kind of, so such an
// entry would be the default of every kind no installed app claims (a document double-clicked, or opened by
// the agent in an app that is not there, would land in the sheet, one Return from a shared workspace). An
// earlier build's MIME package that made kinds of the program's own type is removed, and the member's MIME
// database indexed anew.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace shell {

// The front's file name, beside the program.
inline constexpr std::string_view kShareFront = "wenlox-share";

// The entry's name, in English and in Korean (which a Korean desktop shows); the sheet's window says the same.
inline constexpr std::string_view kShareName = "Add to a wenlox workspace";
inline constexpr std::string_view kShareNameKorean = "wenlox 워크스페이스에 추가";

// Where the file managers read their actions in the data folder, and what the action takes: every regular
// file (not a folder, which the sheet does not add).
inline constexpr std::string_view kActionsFolder = "file-manager/actions";
inline constexpr std::string_view kEveryFile = "all/allfiles;!inode/directory";

// The index of the types the folder's entries take, which the desktop's handler lookups read: made anew by
// update-desktop-database whenever the application entry is written, or still names it.
inline constexpr std::string_view kTypesIndex = "mimeinfo.cache";
// Where the member's MIME database lies in the data folder, the packages' folder in it, and the index of the
// kinds' kinds that update-mime-database makes from its packages.
inline constexpr std::string_view kMimeFolder = "mime";
inline constexpr std::string_view kMimePackages = "packages";
inline constexpr std::string_view kKindsIndex = "subclasses";
// The type an earlier build's package made kinds of, whose package is removed wherever it is found.
inline constexpr std::string_view kEarlierShareType = "application/x-wenlox-share";

inline constexpr std::string_view kShareEntryNotWritten = "the share entry could not be written: {}";
inline constexpr std::string_view kShareTypesNotIndexed = "the share entry's types could not be indexed: {}";

// The application entry's text for the front, its icon the identifier's.
std::string share_entry(const std::filesystem::path& front, std::string_view identifier);

// The file-manager action's text for the front.
std::string share_action(const std::filesystem::path& front, std::string_view identifier);

// Removes an earlier build's MIME package, indexing the member's MIME database anew, where one is left (also
// where the program runs without a display, and opens files all the same); the framework's words when that
// fails.
Result<void> drop_earlier_share_kinds(std::string_view identifier);

// Writes the entry and the action for the front (the one beside the program) when either is missing or says
// anything else, indexes the entries' folder anew when the entry was written or the index still names it,
// and removes an earlier build's MIME package (indexing the database anew); the framework's words when any of
// it fails. Without the front, nothing.
Result<void> keep_share_entry(std::string_view identifier, const std::filesystem::path& front);

}  // namespace shell
