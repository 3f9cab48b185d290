#include "computer/agent/acts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/add_ins.hpp"
#include "computer/agent/perform_one.hpp"
#include "computer/apps/app_act.hpp"
#include "computer/apps/app_read.hpp"
#include "computer/apps/open_apps.hpp"
#include "computer/apps/opening.hpp"
#include "computer/apps/quit.hpp"
#include "computer/code/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/details.hpp"
#include "computer/files/archive/read.hpp"
#include "computer/files/erase.hpp"
#include "computer/files/find.hpp"
#include "computer/files/read.hpp"
#include "computer/files/trash.hpp"
#include "computer/files/write.hpp"
#include "computer/finder.hpp"
#include "computer/fonts/acts.hpp"
#include "computer/fonts/install.hpp"
#include "computer/kept.hpp"
#include "computer/native.hpp"
#include "computer/office.hpp"
#include "computer/pdf.hpp"
#include "computer/pdf/edit.hpp"
#include "computer/printers.hpp"
#include "computer/programs/acts.hpp"
#include "computer/recognise.hpp"
#include "computer/recognise/recording.hpp"
#include "computer/records/mac/this_mac.hpp"
#include "computer/relay.hpp"
#include "computer/see.hpp"
#include "computer/see/mac.hpp"
#include "computer/versions.hpp"
#include "computer/workspace/open_documents.hpp"
#include "computer/workspace/save.hpp"
#include "computer/workspace/shown.hpp"
#include "computer/workspace/upload.hpp"

namespace computer::agent {
namespace {

using base::Json;
using Folders = std::vector<std::string>;

// An entry that needs the act's task: the connection to the service, the pairing, the app. Answered without
// a task, its act is one this computer does not perform there.
template <typename F>
Entry::Function on_task(F perform) {
    return [perform](const Call& call) -> Outcome {
        if (call.task == nullptr)
            return std::unexpected(fmt::format(fmt::runtime(acts::kNotAnAct), call.name));
        return perform(*call.task);
    };
}

template <std::size_t N>
bool among(const std::string_view (&kinds)[N], std::string_view kind) {
    return std::ranges::find(kinds, kind) != std::end(kinds);
}

bool among(std::span<const std::string_view> kinds, std::string_view kind) {
    return std::ranges::find(kinds, kind) != kinds.end();
}

bool filled(const Json& arguments, std::string_view key) {
    return !base::text::trim(acts::argument_text(arguments, key)).empty();
}

bool history(const Json& arguments) {
    return base::text::trim(acts::argument_text(arguments, "part")) == "history";
}

// A file or app act: whole on the blocking pool, after the switch.
constexpr Way file_act(Entry& entry, Before before = Before::none, Hold hold = Hold::none) {
    return Way{.entry = &entry, .before = before, .hold = hold, .runs = Runs::pool_plain, .off_first = true};
}
// A family that runs in the act's task; `off_first` false where its own first step makes the check.
constexpr Way in_task(Entry& entry, bool off_first, Before before = Before::none) {
    return Way{
        .entry = &entry, .before = before, .hold = Hold::none, .runs = Runs::task, .off_first = off_first};
}

// A family whose entry runs whole on the blocking pool, after the switch.
constexpr Way on_pool(Entry& entry) {
    return Way{.entry = &entry, .runs = Runs::pool, .off_first = true};
}

// The choices of each name with several entries, the first that holds winning.
const Choice kReading[] = {
    {[](const Json& arguments, std::string_view kind, const Folders&) {
         return (among(office::kReadKinds, kind) || office::converts(kind)) && !history(arguments);
     },
     in_task(office::read_entry, false)},
    {[](const Json& arguments, std::string_view, const Folders&) { return history(arguments); },
     file_act(versions::history_entry)},
    {[](const Json& arguments, std::string_view, const Folders& folders) {
         return kept::names_part(folders, arguments);
     },
     file_act(kept::read_entry)},
    {[](const Json&, std::string_view kind, const Folders&) { return native::document_kind(kind); },
     file_act(native::read_entry, Before::none, Hold::document_shown)},
    {[](const Json&, std::string_view kind, const Folders&) { return kind == "pdf"; },
     file_act(pdf::read_entry)},
    {[](const Json&, std::string_view kind, const Folders&) { return among(acts::kPictureKinds, kind); },
     file_act(recognise::picture_entry)},
    {[](const Json&, std::string_view kind, const Folders&) { return among(acts::kRecordingKinds, kind); },
     file_act(recognise::recording_entry)},
    {nullptr, file_act(files::read_text_entry)},
};

const Choice kEditing[] = {
    {[](const Json& arguments, std::string_view kind, const Folders&) {
         return among(office::kEditKinds, kind) && !arguments.contains("set");
     },
     in_task(office::edit_entry, false)},
    {[](const Json& arguments, std::string_view, const Folders&) { return arguments.contains("set"); },
     file_act(details::set_entry)},
    // Where LibreOffice reads them in place of their apps, nothing here writes them back.
    {[](const Json&, std::string_view kind, const Folders&) {
         return native::document_kind(kind) && !office::converts(kind);
     },
     file_act(native::edit_entry, Before::none, Hold::document_shown)},
    {[](const Json&, std::string_view kind, const Folders&) { return kind == "pdf"; },
     file_act(pdf::edit_entry)},
    {nullptr, file_act(agent::no_editor_entry)},
};

const Choice kOpening[] = {
    {[](const Json& arguments, std::string_view, const Folders&) {
         return filled(arguments, "workspace_file");
     },
     in_task(workspace::open_entry, false, Before::workspace_file)},
    {[](const Json& arguments, std::string_view, const Folders&) {
         return acts::argument_flag(arguments, "in_folder");
     },
     file_act(apps::show_in_folder_entry)},
    {nullptr, file_act(apps::open_entry)},
};

const Choice kSeeing[] = {
    {[](const Json& arguments, std::string_view, const Folders&) { return filled(arguments, "from"); },
     in_task(workspace::see_entry, false, Before::workspace_file)},
    {[](const Json& arguments, std::string_view, const Folders&) {
         return acts::argument_flag(arguments, "whole");
     },
     file_act(see::whole_entry)},
    {nullptr, file_act(see::page_entry, Before::guard)},
};

const Choice kRestoring[] = {
    {[](const Json& arguments, std::string_view, const Folders&) { return filled(arguments, "part"); },
     file_act(versions::restore_entry)},
    {nullptr, file_act(files::restore_entry)},
};

// The names with one way each.
const Choice kListing[] = {{nullptr, file_act(files::list_folder_entry, Before::archive)}};
const Choice kWriting[] = {{nullptr, file_act(files::write_text_entry)}};
const Choice kFinding[] = {{nullptr, file_act(files::find_entry)}};
const Choice kMoving[] = {{nullptr, file_act(files::move_entry)}};
const Choice kCopying[] = {{nullptr, file_act(files::copy_entry)}};
const Choice kApps[] = {{nullptr, file_act(apps::apps_entry)}};
const Choice kSaving[] = {{nullptr, file_act(workspace::save_open_entry)}};
const Choice kQuitting[] = {{nullptr, file_act(apps::quit::entry)}};
const Choice kTrashing[] = {{nullptr, file_act(files::trash_entry)}};
const Choice kErasing[] = {{nullptr, file_act(files::erase_entry)}};
const Choice kReloading[] = {{nullptr, file_act(workspace::reload_entry)}};
const Choice kAppRead[] = {{nullptr, file_act(apps::app_read_entry, Before::none, Hold::app_pressed)}};
const Choice kAppAct[] = {{nullptr, file_act(apps::app_act_entry, Before::none, Hold::app_pressed)}};
const Choice kAppSee[] = {{nullptr, file_act(see::mac::window_entry, Before::app_named, Hold::app_seen)}};

const Choice kSaveFile[] = {{nullptr, in_task(workspace::save_entry, false, Before::workspace_file)}};
const Choice kUploadFile[] = {{nullptr, in_task(workspace::upload_entry, false)}};
const Choice kRelay[] = {{nullptr, in_task(relay::entry, true)}};
const Choice kCodeRun[] = {{nullptr, in_task(code::run_entry, true)}};
const Choice kCodeRead[] = {{nullptr, in_task(code::read_entry, true)}};
const Choice kCodeStop[] = {{nullptr, in_task(code::stop_entry, true)}};
const Choice kCodeSignIn[] = {{nullptr, in_task(code::sign_in_entry, true)}};
const Choice kFontRead[] = {{nullptr, in_task(fonts::read_entry, true)}};
const Choice kFontInstall[] = {{nullptr, in_task(fonts::install_entry, true)}};
const Choice kFontRemove[] = {{nullptr, in_task(fonts::remove_entry, true)}};
const Choice kCalendarRead[] = {{nullptr, in_task(records::calendar_read_entry, true)}};
const Choice kCalendarChange[] = {{nullptr, in_task(records::calendar_change_entry, true)}};
const Choice kCalendarErase[] = {{nullptr, in_task(records::calendar_erase_entry, true)}};
const Choice kRemindersRead[] = {{nullptr, in_task(records::reminders_read_entry, true)}};
const Choice kRemindersChange[] = {{nullptr, in_task(records::reminders_change_entry, true)}};
const Choice kRemindersErase[] = {{nullptr, in_task(records::reminders_erase_entry, true)}};
const Choice kContactsRead[] = {{nullptr, in_task(records::contacts_read_entry, true)}};
const Choice kContactsChange[] = {{nullptr, in_task(records::contacts_change_entry, true)}};
const Choice kContactsErase[] = {{nullptr, in_task(records::contacts_erase_entry, true)}};
const Choice kNotesRead[] = {{nullptr, in_task(records::notes_read_entry, true)}};
const Choice kNotesChange[] = {{nullptr, in_task(records::notes_change_entry, true)}};
const Choice kPhotosRead[] = {{nullptr, in_task(records::photos_read_entry, true)}};
const Choice kPhotosChange[] = {{nullptr, in_task(records::photos_change_entry, true)}};
const Choice kPhotosSee[] = {{nullptr, in_task(records::photos_see_entry, true)}};
const Choice kMailRead[] = {{nullptr, in_task(records::mail_read_entry, true)}};
const Choice kMailChange[] = {{nullptr, in_task(records::mail_change_entry, true)}};
const Choice kMailSend[] = {{nullptr, in_task(records::mail_send_entry, true)}};
const Choice kProgramInstall[] = {{nullptr, in_task(programs::install_entry, true)}};
const Choice kProgramRemove[] = {{nullptr, in_task(programs::remove_entry, true)}};
const Choice kProgramRead[] = {{nullptr, in_task(programs::read_entry, true)}};
const Choice kPrinterPrint[] = {{nullptr, on_pool(printers::print_entry)}};
const Choice kPrinterRead[] = {{nullptr, on_pool(printers::read_entry)}};
const Choice kSetUp[] = {{nullptr, in_task(add_ins::set_up_entry, true)}};

// Any other name: refused, after the switch.
constexpr Way kUnknown{.entry = nullptr, .runs = Runs::pool_plain, .off_first = true};

const Row kRows[] = {
    {"ComputerFiles", kListing},
    {"ComputerReadFile", kReading, true},
    {"ComputerWriteFile", kWriting},
    {"ComputerEditFile", kEditing},
    {"ComputerFind", kFinding},
    {"ComputerMove", kMoving},
    {"ComputerCopy", kCopying},
    {"ComputerOpen", kOpening},
    {"ComputerApps", kApps},
    {"ComputerSave", kSaving},
    {"ComputerQuit", kQuitting},
    {"ComputerTrash", kTrashing},
    {"ComputerErase", kErasing},
    {"ComputerRestore", kRestoring},
    {"ComputerReload", kReloading},
    {"ComputerSee", kSeeing},
    {"AppRead", kAppRead},
    {"AppAct", kAppAct},
    {"AppSee", kAppSee},
    {workspace::kSaveFile, kSaveFile},
    {workspace::kUploadFile, kUploadFile},
    {relay::kName, kRelay},
    {code::kRun, kCodeRun},
    {code::kRead, kCodeRead},
    {code::kStop, kCodeStop},
    {code::kSignIn, kCodeSignIn},
    {fonts::kFontRead, kFontRead},
    {fonts::kFontInstall, kFontInstall},
    {fonts::kFontRemove, kFontRemove},
    {"CalendarRead", kCalendarRead},
    {"CalendarChange", kCalendarChange},
    {"CalendarErase", kCalendarErase},
    {"RemindersRead", kRemindersRead},
    {"RemindersChange", kRemindersChange},
    {"RemindersErase", kRemindersErase},
    {"ContactsRead", kContactsRead},
    {"ContactsChange", kContactsChange},
    {"ContactsErase", kContactsErase},
    {"NotesRead", kNotesRead},
    {"NotesChange", kNotesChange},
    {"PhotosRead", kPhotosRead},
    {"PhotosChange", kPhotosChange},
    {"PhotosSee", kPhotosSee},
    {"MailRead", kMailRead},
    {"MailChange", kMailChange},
    {"MailSend", kMailSend},
    {programs::kProgramInstall, kProgramInstall},
    {programs::kProgramRemove, kProgramRemove},
    {programs::kProgramRead, kProgramRead},
    {printers::kPrinterPrint, kPrinterPrint},
    {printers::kPrinterRead, kPrinterRead},
    {add_ins::kSetUpAct, kSetUp},
};

Entry* const kEntries[] = {
    &files::list_folder_entry,
    &files::archive::list_entry,
    &versions::history_entry,
    &kept::read_entry,
    &native::read_entry,
    &pdf::read_entry,
    &recognise::picture_entry,
    &recognise::recording_entry,
    &files::read_text_entry,
    &files::write_text_entry,
    &details::set_entry,
    &native::edit_entry,
    &pdf::edit_entry,
    &agent::no_editor_entry,
    &files::find_entry,
    &files::move_entry,
    &files::copy_entry,
    &apps::show_in_folder_entry,
    &apps::open_entry,
    &apps::apps_entry,
    &workspace::save_open_entry,
    &apps::quit::entry,
    &files::trash_entry,
    &files::erase_entry,
    &versions::restore_entry,
    &files::restore_entry,
    &workspace::reload_entry,
    &see::whole_entry,
    &see::page_entry,
    &apps::app_read_entry,
    &apps::app_act_entry,
    &see::mac::window_entry,
    &office::read_entry,
    &office::edit_entry,
    &workspace::open_entry,
    &workspace::see_entry,
    &workspace::save_entry,
    &workspace::upload_entry,
    &relay::entry,
    &code::run_entry,
    &code::read_entry,
    &code::stop_entry,
    &code::sign_in_entry,
    &fonts::read_entry,
    &fonts::install_entry,
    &fonts::remove_entry,
    &records::calendar_read_entry,
    &records::calendar_change_entry,
    &records::calendar_erase_entry,
    &records::reminders_read_entry,
    &records::reminders_change_entry,
    &records::reminders_erase_entry,
    &records::contacts_read_entry,
    &records::contacts_change_entry,
    &records::contacts_erase_entry,
    &records::notes_read_entry,
    &records::notes_change_entry,
    &records::photos_read_entry,
    &records::photos_change_entry,
    &records::photos_see_entry,
    &records::mail_read_entry,
    &records::mail_change_entry,
    &records::mail_send_entry,
    &programs::install_entry,
    &programs::remove_entry,
    &programs::read_entry,
    &printers::print_entry,
    &printers::read_entry,
    &add_ins::set_up_entry,
};

}  // namespace

std::span<const Row> rows() {
    // Coding sessions begin only through the table, so the settings can halt them from its first use on.
    static const bool halting = [] {
        set_halt_coding(code::halt);
        return true;
    }();
    (void)halting;
    return kRows;
}

const Row* row_of(std::string_view name) {
    for (const Row& row : rows())
        if (row.name == name) return &row;
    return nullptr;
}

Way way_of(std::string_view name, const Json& arguments, const Folders& folders, bool enabled) {
    const Row* row = row_of(name);
    if (row == nullptr) return kUnknown;
    const std::string kind = acts::kind_of_text(acts::argument_text(arguments, "path"));
    for (const Choice& choice : row->choices) {
        if (!enabled && choice.way.off_first) return choice.way;
        if (choice.when == nullptr || choice.when(arguments, kind, folders)) return choice.way;
    }
    return kUnknown;
}

std::span<Entry* const> entries() {
    return kEntries;
}

Entry no_editor_entry{[](const Call&) -> Outcome { return std::unexpected(std::string(kNoEditor)); }};

}  // namespace computer::agent

namespace computer::files::archive {
agent::Entry list_entry{[](const agent::Call& call) {
    return list(call.split->archive, call.split->inner, call.split->read_at());
}};
}  // namespace computer::files::archive

namespace computer::versions {
agent::Entry history_entry{[](const agent::Call& call) { return history(call.config.folders, call.path); }};
agent::Entry restore_entry{[](const agent::Call& call) {
    return restore(call.computer, call.config.folders, call.path,
                   acts::argument_text(call.arguments, "part"));
}};
}  // namespace computer::versions

namespace computer::kept {
agent::Entry read_entry{[](const agent::Call& call) {
    return read(call.computer, call.config.folders, call.arguments, call.name);
}};
}

namespace computer::native {
agent::Entry read_entry{
    [](const agent::Call& call) { return read(call.computer, call.config.folders, call.path); }};
agent::Entry edit_entry{[](const agent::Call& call) {
    return edit(call.computer, call.config.folders, call.path, call.arguments);
}};
}  // namespace computer::native

namespace computer::pdf {
agent::Entry read_entry{[](const agent::Call& call) {
    return read(call.computer, call.config.folders, call.path, acts::argument_offset(call.arguments));
}};
agent::Entry edit_entry{[](const agent::Call& call) {
    return edit(call.computer, call.config.folders, call.path, call.arguments);
}};
}  // namespace computer::pdf

namespace computer::recognise {
agent::Entry picture_entry{
    [](const agent::Call& call) { return picture(call.computer, call.config.folders, call.path); }};
agent::Entry recording_entry{[](const agent::Call& call) {
    return recording(call.computer, call.config.folders, call.path, acts::argument_offset(call.arguments));
}};
}  // namespace computer::recognise

namespace computer::details {
agent::Entry set_entry{[](const agent::Call& call) {
    return set(call.config.folders, call.path, acts::argument(call.arguments, "set"));
}};
}

namespace computer::files {
agent::Entry list_folder_entry{
    [](const agent::Call& call) { return list(call.checked->path(), call.checked->at()); }};
agent::Entry read_text_entry{
    [](const agent::Call& call) { return read_file(call.computer, call.config.folders, call.path); }};
agent::Entry write_text_entry{[](const agent::Call& call) {
    return write_file(call.computer, call.config.folders, call.path,
                      acts::argument_text(call.arguments, "text"));
}};
agent::Entry find_entry{[](const agent::Call& call) {
    return find(call.config.folders, call.path, acts::argument_text(call.arguments, "query"),
                acts::argument_text(call.arguments, "by"));
}};
agent::Entry move_entry{[](const agent::Call& call) {
    return move_file(call.computer, call.config.folders, acts::argument_text(call.arguments, "from"),
                     acts::argument_text(call.arguments, "to"));
}};
agent::Entry copy_entry{[](const agent::Call& call) {
    return copy_file(call.computer, call.config.folders, acts::argument_text(call.arguments, "from"),
                     acts::argument_text(call.arguments, "to"));
}};
agent::Entry trash_entry{
    [](const agent::Call& call) { return trash(call.computer, call.config.folders, call.path); }};
agent::Entry erase_entry{
    [](const agent::Call& call) { return erase(call.computer, call.act, call.config.folders, call.path); }};
agent::Entry restore_entry{
    [](const agent::Call& call) { return restore(call.computer, call.config.folders, call.path); }};
}  // namespace computer::files

namespace computer::apps {
agent::Entry show_in_folder_entry{
    [](const agent::Call& call) { return shown_in_folder(call.config.folders, call.path); }};
agent::Entry open_entry{[](const agent::Call& call) {
    start::ThisMac mac;
    return open(call.computer, call.config.folders, opening_of(call.path, call.arguments), mac);
}};
agent::Entry apps_entry{[](const agent::Call& call) -> agent::Outcome { return apps(call.computer); }};
agent::Entry app_read_entry{[](const agent::Call& call) {
    return app_read(call.computer, acts::argument_text(call.arguments, "app"),
                    acts::argument_text(call.arguments, "menu"));
}};
agent::Entry app_act_entry{[](const agent::Call& call) {
    ThisAppMac mac;
    return app_act(call.computer, mac, call.act,
                   Press{.app = acts::argument_text(call.arguments, "app"),
                         .ref = acts::argument_text(call.arguments, "ref"),
                         .name = acts::argument_text(call.arguments, "name"),
                         .action = acts::argument_text(call.arguments, "action"),
                         .value = acts::argument_text(call.arguments, "value")});
}};
}  // namespace computer::apps

namespace computer::apps::quit {
agent::Entry entry{[](const agent::Call& call) -> agent::Outcome {
    ThisMac mac;
    return quit(mac, call.config.never_apps, acts::argument_text(call.arguments, "app"), kWait);
}};
}

namespace computer::see {
agent::Entry whole_entry{
    [](const agent::Call& call) { return whole(call.computer, call.config, call.path); }};
agent::Entry page_entry{[](const agent::Call& call) {
    return page_at(call.computer, *call.checked, acts::argument_slide(call.arguments));
}};
}  // namespace computer::see

namespace computer::see::mac {
agent::Entry window_entry{[](const agent::Call& call) { return window(call.app->name, call.app->pid); }};
}

namespace computer::office {
agent::Entry read_entry{agent::on_task([](agent::Task& task) {
    return perform(task.client, task.pairing, task.version, task.computer, task.act, Verb::read);
})};
agent::Entry edit_entry{agent::on_task([](agent::Task& task) {
    return perform(task.client, task.pairing, task.version, task.computer, task.act, Verb::edit);
})};
}  // namespace computer::office

namespace computer::workspace {
agent::Entry open_entry{agent::on_task(
    [](agent::Task& task) { return open_it(task.app, task.pairing, task.computer, task.act); })};
agent::Entry see_entry{agent::on_task([](agent::Task& task) {
    return see_it(task.client, task.pairing, task.version, task.computer, task.act);
})};
agent::Entry save_open_entry{
    [](const agent::Call& call) { return save_open(call.computer, call.config.folders, call.path); }};
agent::Entry reload_entry{[](const agent::Call& call) {
    InItsApp in_its_app;
    const auto finder = finder::registered();
    return reload_open(call.computer, call.config.folders, call.path, acts::argument_text(call.arguments, "bytes"),
                       acts::argument_text(call.arguments, "workspace"), in_its_app,
                       finder ? finder->tool() : std::optional<std::filesystem::path>{});
}};
// A workspace file is drawn as a file of the member's is: the table fills the pictures' entries.
decltype(whole_at) whole_at{see::whole_at};
decltype(page_at) page_at{[](Computer& computer, const std::filesystem::path& file, std::uint32_t n) {
    return see::page_at(computer, file, n);
}};
agent::Entry save_entry{agent::on_task([](agent::Task& task) {
    return save_file(task.client, task.pairing, task.version, task.computer, task.act);
})};
agent::Entry upload_entry{agent::on_task([](agent::Task& task) {
    return upload_file(task.client, task.pairing, task.version, task.computer, task.act);
})};
}  // namespace computer::workspace

namespace computer::relay {
agent::Entry entry{
    agent::on_task([](agent::Task& task) { return perform(task.app, task.computer, task.act); })};
}

namespace computer::code {
agent::Entry run_entry{agent::on_task([](agent::Task& task) {
    return perform_run(task.app, task.client, task.pairing, task.version, task.computer, task.act);
})};
agent::Entry read_entry{
    agent::on_task([](agent::Task& task) { return perform_read(task.computer, task.act); })};
agent::Entry stop_entry{
    agent::on_task([](agent::Task& task) { return perform_stop(task.computer, task.act); })};
agent::Entry sign_in_entry{agent::on_task([](agent::Task& task) { return perform_sign_in(task.computer); })};
}  // namespace computer::code

namespace computer::fonts {
agent::Entry read_entry{agent::on_task([](agent::Task& task) { return perform_read(task.act); })};
agent::Entry install_entry{agent::on_task(
    [](agent::Task& task) { return installing(task.client, task.pairing, task.version, task.act); })};
agent::Entry remove_entry{agent::on_task([](agent::Task& task) { return perform_remove(task.act); })};
}  // namespace computer::fonts

namespace computer::records {
DoorEntry::DoorEntry(Door door)
    : agent::Entry(
          agent::on_task([door](agent::Task& task) { return mac::run(task.computer, door, task.act); })),
      door(door) {}
DoorEntry calendar_read_entry{{Place::Calendar, Class::read}};
DoorEntry calendar_change_entry{{Place::Calendar, Class::change}};
DoorEntry calendar_erase_entry{{Place::Calendar, Class::erase}};
DoorEntry reminders_read_entry{{Place::Reminders, Class::read}};
DoorEntry reminders_change_entry{{Place::Reminders, Class::change}};
DoorEntry reminders_erase_entry{{Place::Reminders, Class::erase}};
DoorEntry contacts_read_entry{{Place::Contacts, Class::read}};
DoorEntry contacts_change_entry{{Place::Contacts, Class::change}};
DoorEntry contacts_erase_entry{{Place::Contacts, Class::erase}};
DoorEntry notes_read_entry{{Place::Notes, Class::read}};
DoorEntry notes_change_entry{{Place::Notes, Class::change}};
DoorEntry photos_read_entry{{Place::Photos, Class::read}};
DoorEntry photos_change_entry{{Place::Photos, Class::change}};
DoorEntry photos_see_entry{{Place::Photos, Class::see}};
DoorEntry mail_read_entry{{Place::Mail, Class::read}};
DoorEntry mail_change_entry{{Place::Mail, Class::change}};
DoorEntry mail_send_entry{{Place::Mail, Class::send}};
}  // namespace computer::records

namespace computer::programs {
agent::Entry install_entry{
    agent::on_task([](agent::Task& task) { return perform_install(task.computer, task.act); })};
agent::Entry remove_entry{
    agent::on_task([](agent::Task& task) { return perform_remove(task.computer, task.act); })};
agent::Entry read_entry{
    agent::on_task([](agent::Task& task) { return perform_read(task.computer, task.act); })};
}  // namespace computer::programs

namespace computer::printers {
agent::Entry print_entry{
    agent::on_task([](agent::Task& task) { return perform_print(task.computer, task.act); })};
agent::Entry read_entry{
    agent::on_task([](agent::Task& task) { return perform_read(task.computer, task.act); })};
}  // namespace computer::printers

namespace computer::add_ins {
agent::Entry set_up_entry{
    agent::on_task([](agent::Task& task) { return perform(task.app, task.computer, task.act); })};
}
