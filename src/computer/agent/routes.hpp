// The general dispatcher's table: which operation performs an act that no act module took, by its name and
// arguments, and the entries through which each operation is reached. An operation whose module is not built
// yet leaves its entry empty, and its acts are answered as acts this computer does not know.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/config.hpp"
#include "computer/files/archive.hpp"

namespace computer {
class Computer;
}

namespace computer::acts {

enum class Route {
    list_folder,      // ComputerFiles: the folder listing, after the path guard
    list_archive,     // ComputerFiles of a path inside a zip archive: one level of it
    read_history,     // ComputerReadFile, `part` history: the versions macOS keeps
    read_kept,        // ComputerReadFile of an earlier version or an entry inside an archive
    read_native,      // ComputerReadFile of a Keynote, Pages or Numbers document
    read_pdf,         // ComputerReadFile of a PDF, from `offset`
    read_picture,     // ComputerReadFile of a picture: the words in it
    read_recording,   // ComputerReadFile of a sound or film: the speech in it, from `offset`
    read_text,        // ComputerReadFile of anything else: the file as text
    write_text,       // ComputerWriteFile
    edit_details,     // ComputerEditFile with `set`: tags and other details
    edit_native,      // ComputerEditFile of a Keynote, Pages or Numbers document
    edit_pdf,         // ComputerEditFile of a PDF
    edit_none,        // ComputerEditFile of a kind no editor takes: refused here
    find,             // ComputerFind
    move,             // ComputerMove
    copy,             // ComputerCopy
    show_in_folder,   // ComputerOpen with `in_folder`: the file shown selected in Finder
    open,             // ComputerOpen
    apps,             // ComputerApps
    save_open,        // ComputerSave
    quit,             // ComputerQuit
    trash,            // ComputerTrash
    erase,            // ComputerErase
    restore_version,  // ComputerRestore with a `part`: a kept version put back
    restore_trashed,  // ComputerRestore without one: from the Trash
    reload,           // ComputerReload
    see_whole,        // ComputerSee with `whole`
    see_page,         // ComputerSee of one page, slide or sheet, after the path guard
    app_read,         // AppRead
    app_act,          // AppAct
    app_see,          // AppSee
    unknown,          // any other name: refused here
};

// The operation for an act, first match winning where the name has several. Reads kept parts through
// `kept::takes` with the granted folders.
Route route(std::string_view name, const base::Json& arguments, const std::vector<std::string>& folders);

// What an operation is given: the act as read once by the dispatcher.
struct Call {
    Computer& computer;
    const Config& config;         // the snapshot taken for this act
    const base::Json& act;        // the whole act (sign-offs and approvals are read from it)
    const base::Json& arguments;  // an object, empty when the act had none
    std::string name;
    std::string path;  // `path` as given
    std::string kind;
    std::uint64_t offset = 0;
    // What the step before the operation found, where the table has one.
    std::shared_ptr<const Held> checked = nullptr;       // the place the guard accepted, held
    std::optional<archive::Split> split = std::nullopt;  // list_archive
    std::optional<Addressed> app = std::nullopt;         // app_see
};

// An answer, or the refusal text it becomes (`acts::fail`).
using Outcome = std::expected<base::Json, std::string>;
using Operation = base::Hook<Outcome(const Call&)>;

// The entry that performs a route; `edit_none` and `unknown` have none of their own and are refused by the
// dispatcher.
Operation& operation(Route route);

}  // namespace computer::acts
