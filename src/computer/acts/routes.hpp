// The general dispatcher's table: which operation performs an act that no act module took, by its name and
// arguments, and the entries through which each operation is reached. An operation whose module is not built
// yet leaves its entry empty, and its acts are answered as acts this computer does not know.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "computer/archive.hpp"
#include "computer/config.hpp"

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

// The kinds read for their words and for their speech.
inline constexpr std::string_view kPictureKinds[] = {"png",  "jpg",  "gif",  "tif", "bmp",
                                                     "jpeg", "webp", "heic", "tiff"};
inline constexpr std::string_view kRecordingKinds[] = {"mp3", "m4a", "wav", "aif",  "aac", "caf",
                                                       "mp4", "m4v", "mov", "aiff", "flac"};

// The act's `arguments`; an empty object when it has none or they are no object.
const base::Json& arguments_of(const base::Json& act);

// The act's arguments as the dispatcher reads them. A text is the value when it is a JSON text, else empty,
// and is not trimmed; a flag is true only for the JSON true; `offset` is a non-negative JSON integer, else 0;
// `slide` the same cut to its low 32 bits, else 1.
std::string argument_text(const base::Json& arguments, std::string_view key);
bool argument_flag(const base::Json& arguments, std::string_view key);
std::uint64_t argument_offset(const base::Json& arguments);
std::uint32_t argument_slide(const base::Json& arguments);

// The file kind of an act's path: the lower-cased extension of the trimmed text.
std::string kind_of_text(std::string_view path);

// The operation for an act, first match winning where the name has several. Reads kept parts through
// `kept::takes` with the granted folders.
Route route(std::string_view name, const base::Json& arguments, const std::vector<std::string>& folders);

// The app an app act addresses: its name, its process name and its process id (0 when it does not run).
struct Addressed {
    std::string name;
    std::string process;
    std::int32_t pid = 0;
    bool operator==(const Addressed&) const = default;
};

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
    std::optional<std::filesystem::path> checked = std::nullopt;  // the path the guard accepted
    std::optional<archive::Split> split = std::nullopt;           // list_archive
    std::optional<Addressed> app = std::nullopt;                  // app_see
};

// An answer, or the refusal text it becomes (`acts::fail`).
using Outcome = std::expected<base::Json, std::string>;
using Operation = base::Hook<Outcome(const Call&)>;

// The entry that performs a route; `edit_none` and `unknown` have none of their own and are refused by the
// dispatcher.
Operation& operation(Route route);

}  // namespace computer::acts
