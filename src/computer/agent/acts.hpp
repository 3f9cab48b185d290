// The act table: every act name the service sends, written once, with the ways to the entries that perform
// it. A name with several entries has its choices in the order they are tried, the first that holds winning;
// the last always holds. Each way says the step before its entry (the path guard, an archive, the app named,
// a workspace file), the hold on the window the act works in for its turn, where it runs (its task or the
// blocking pool) and whether This computer's switch is checked before anything else; a row says whether a
// read's answer gains the file's details.
//
// The entries are hooks in their families' namespaces, so that a test can put its own in place of one. An
// entry left empty answers its act as an act this computer does not perform.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/config.hpp"
#include "computer/files/archive.hpp"
#include "computer/records/doors.hpp"

namespace computer {
class Computer;
}

namespace computer::agent {

struct Task;

// What an entry is given: the act as read once, and what the step before it found.
struct Call {
    Task* task;  // the act's task; none where an act is answered without one (`perform`)
    Computer& computer;
    const Config& config;         // the snapshot taken for this act
    const base::Json& act;        // the whole act (sign-offs and approvals are read from it)
    const base::Json& arguments;  // an object, empty when the act had none
    std::string name;
    std::string path;  // `path` as given
    std::string kind;
    std::uint64_t offset = 0;
    std::shared_ptr<const acts::Held> checked = nullptr;  // the guard's step: the place it accepted, held
    std::optional<files::archive::Split> split = std::nullopt;  // the archive step, inside one
    std::optional<acts::Addressed> app = std::nullopt;          // the app-named step
};

// An answer, or the refusal text it becomes (`acts::fail`).
using Outcome = std::expected<base::Json, std::string>;
using Entry = base::Hook<Outcome(const Call&)>;

// The step before an entry.
enum class Before {
    none,
    guard,           // the path held by the guard, which must exist (`Call::checked`)
    archive,         // the path split at a zip archive on the way: inside one, the archive's listing answers
                     // instead (`Call::split`); outside, the guard's step
    app_named,       // the running app `app` names, or the name as asked (`Call::app`)
    workspace_file,  // a workspace file fetched or placed: the entry's own first step, as it needs the task
};

// The hold on a window for the act's turn, taken after the pick and before the step.
enum class Hold {
    none,
    app_pressed,     // the app `app` names, while the program may read and press in apps
    app_seen,        // the app `app` names, while the program may take pictures of the screen
    document_shown,  // the app showing the document in front, unless the act reads or sets a part of it
};

// Where a row's act runs.
enum class Runs {
    task,  // in the act's task, which the entry may leave for the pool in its own blocking steps; a throw
           // answers `could_not_run()`
    pool,  // whole on the blocking pool; a pool that cannot run it answers `could_not_run()`
    pool_plain,  // whole on the blocking pool; a pool that cannot run it answers `kCouldNotRun` with no
                 // record, as nothing was refused
};

struct Way {
    Entry* entry = nullptr;
    Before before = Before::none;
    Hold hold = Hold::none;
    Runs runs = Runs::pool_plain;
    bool off_first = true;  // false: the entry makes the check in its own step
    bool operator==(const Way&) const = default;
};

// One way of a name and when it is taken: what it reads of the act's arguments, the kind of its trimmed path
// and the granted folders. None: always.
struct Choice {
    bool (*when)(const base::Json& arguments, std::string_view kind,
                 const std::vector<std::string>& folders) = nullptr;
    Way way;
};

struct Row {
    std::string_view name;
    std::span<const Choice> choices;  // the first whose `when` holds is taken; the last always holds
    bool details = false;             // a read's answer gains the file's details (`details::lead`)
};

// Every row, in no order that matters.
std::span<const Row> rows();

// The row of an act name, compared byte for byte; none for every other name.
const Row* row_of(std::string_view name);

// The way an act of that name takes with these arguments: the first choice that holds, or while This computer
// is switched off the first that checks the switch first (its answer is the same whatever it would read).
// A name without a row goes the way of an act this computer does not perform.
Way way_of(std::string_view name, const base::Json& arguments, const std::vector<std::string>& folders,
           bool enabled = true);

// Every entry of the table, each once.
std::span<Entry* const> entries();

// Nothing on this build writes Keynote, Pages or Numbers documents back.
inline constexpr base::Worded kNoEditors{
    .on_mac =
        "Only a Word, Excel or PowerPoint file, a PDF, or on a Mac a Keynote, Pages or Numbers file, is "
        "changed this way; a text file is written whole with ComputerWriteFile.",
    .on_linux =
        "Only a Word, Excel or PowerPoint file or a PDF is changed this way; a text file is written "
        "whole with ComputerWriteFile."};
inline constexpr std::string_view kNoEditor = kNoEditors.here();
// An edit of a kind no editor takes: refused with `kNoEditor`.
extern Entry no_editor_entry;

}  // namespace computer::agent

namespace computer::files::archive {
extern agent::Entry list_entry;  // one level inside a zip archive
}
namespace computer::versions {
extern agent::Entry history_entry;  // the versions macOS keeps
extern agent::Entry restore_entry;  // a kept version put back
}  // namespace computer::versions
namespace computer::kept {
extern agent::Entry read_entry;  // an earlier version or an entry inside an archive
}
namespace computer::native {
extern agent::Entry read_entry;  // Keynote, Pages and Numbers documents
extern agent::Entry edit_entry;
}  // namespace computer::native
namespace computer::pdf {
extern agent::Entry read_entry;
extern agent::Entry edit_entry;
}  // namespace computer::pdf
namespace computer::recognise {
extern agent::Entry picture_entry;    // the words in a picture
extern agent::Entry recording_entry;  // the speech in a sound or film
}  // namespace computer::recognise
namespace computer::details {
extern agent::Entry set_entry;  // tags and other details
}
namespace computer::files {
extern agent::Entry list_folder_entry;  // the folder listing
extern agent::Entry read_text_entry;    // a file as text
extern agent::Entry write_text_entry;
extern agent::Entry find_entry;
extern agent::Entry move_entry;
extern agent::Entry copy_entry;
extern agent::Entry trash_entry;
extern agent::Entry erase_entry;
extern agent::Entry restore_entry;  // from the Trash
}  // namespace computer::files
namespace computer::apps {
extern agent::Entry show_in_folder_entry;  // the file shown selected in Finder
extern agent::Entry open_entry;
extern agent::Entry apps_entry;
extern agent::Entry app_read_entry;
extern agent::Entry app_act_entry;
}  // namespace computer::apps
namespace computer::apps::quit {
extern agent::Entry entry;
}
namespace computer::see {
extern agent::Entry whole_entry;
extern agent::Entry page_entry;  // one page, slide or sheet
}  // namespace computer::see
namespace computer::see::mac {
extern agent::Entry window_entry;  // AppSee
}
namespace computer::office {
// Word, Excel, PowerPoint and Hangul documents through the service's engine.
extern agent::Entry read_entry;
extern agent::Entry edit_entry;
}  // namespace computer::office
namespace computer::workspace {
extern agent::Entry open_entry;    // a workspace file opened or shown
extern agent::Entry see_entry;     // a workspace file seen
extern agent::Entry save_entry;    // a workspace file saved into a granted folder
extern agent::Entry upload_entry;  // a file of the Mac put in the workspace
extern agent::Entry save_open_entry;  // an open document saved by its app
extern agent::Entry reload_entry;     // an open document given new bytes and reloaded in its app
}  // namespace computer::workspace
namespace computer::relay {
extern agent::Entry entry;
}
namespace computer::code {
extern agent::Entry run_entry;
extern agent::Entry read_entry;
extern agent::Entry stop_entry;
extern agent::Entry sign_in_entry;
}  // namespace computer::code
namespace computer::fonts {
extern agent::Entry read_entry;
extern agent::Entry install_entry;
extern agent::Entry remove_entry;
}  // namespace computer::fonts
namespace computer::records {
// The entry of a records act, carrying its door: the kind of record and what the act does to it.
struct DoorEntry : agent::Entry {
    explicit DoorEntry(Door door);
    const Door door;
};
extern DoorEntry calendar_read_entry;
extern DoorEntry calendar_change_entry;
extern DoorEntry calendar_erase_entry;
extern DoorEntry reminders_read_entry;
extern DoorEntry reminders_change_entry;
extern DoorEntry reminders_erase_entry;
extern DoorEntry contacts_read_entry;
extern DoorEntry contacts_change_entry;
extern DoorEntry contacts_erase_entry;
extern DoorEntry notes_read_entry;
extern DoorEntry notes_change_entry;
extern DoorEntry photos_read_entry;
extern DoorEntry photos_change_entry;
extern DoorEntry photos_see_entry;
extern DoorEntry mail_read_entry;
extern DoorEntry mail_change_entry;
extern DoorEntry mail_send_entry;
}  // namespace computer::records
namespace computer::programs {
extern agent::Entry install_entry;
extern agent::Entry remove_entry;
extern agent::Entry read_entry;
}  // namespace computer::programs
namespace computer::printers {
extern agent::Entry print_entry;
extern agent::Entry read_entry;
}  // namespace computer::printers
namespace computer::add_ins {
extern agent::Entry set_up_entry;  // the add-ins laid
}
