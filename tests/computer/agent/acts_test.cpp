#include "computer/agent/acts.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "mac/permissions.hpp"
#include "support/fake_permissions.hpp"
#include "support/stand_ins.hpp"

namespace computer::agent {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Every act name the service sends.
constexpr std::string_view kNames[] = {
    "ComputerFiles",
    "ComputerReadFile",
    "ComputerWriteFile",
    "ComputerEditFile",
    "ComputerFind",
    "ComputerMove",
    "ComputerCopy",
    "ComputerOpen",
    "ComputerApps",
    "ComputerSave",
    "ComputerQuit",
    "ComputerTrash",
    "ComputerErase",
    "ComputerRestore",
    "ComputerReload",
    "ComputerSee",
    "AppRead",
    "AppAct",
    "AppSee",
    "ComputerSaveFile",
    "ComputerUploadFile",
    "Relay",
    "CodeRun",
    "CodeRead",
    "CodeStop",
    "CodeSignIn",
    "FontRead",
    "FontInstall",
    "FontRemove",
    "CalendarRead",
    "CalendarChange",
    "CalendarErase",
    "RemindersRead",
    "RemindersChange",
    "RemindersErase",
    "ContactsRead",
    "ContactsChange",
    "ContactsErase",
    "NotesRead",
    "NotesChange",
    "PhotosRead",
    "PhotosChange",
    "PhotosSee",
    "MailRead",
    "MailChange",
    "MailSend",
    "ProgramInstall",
    "ProgramRemove",
    "ProgramRead",
    "PrinterPrint",
    "PrinterRead",
    "ComputerSetUp",
};

TEST(ActTable, EveryNameTheServiceSendsHasOneRowAndNoOtherNameHasOne) {
    std::multiset<std::string_view> named;
    for (const Row& row : rows()) {
        named.insert(row.name);
        ASSERT_FALSE(row.choices.empty()) << row.name;
        // The last choice always holds, so every act of the name reaches an entry.
        EXPECT_EQ(row.choices.back().when, nullptr) << row.name;
        // Only a read's answer gains the file's details.
        EXPECT_EQ(row.details, row.name == "ComputerReadFile") << row.name;
    }
    EXPECT_EQ(named, std::multiset<std::string_view>(std::begin(kNames), std::end(kNames)));
    for (const std::string_view name : kNames) {
        ASSERT_NE(row_of(name), nullptr) << name;
        EXPECT_EQ(row_of(name)->name, name);
    }
    for (const std::string_view other :
         {"computerreadfile", "", "Frobnicate", "ComputerUploadFiles", " Relay"})
        EXPECT_EQ(row_of(other), nullptr) << other;

    // Every entry a way names is one of the table's, each listed once.
    const std::set<Entry*> listed(entries().begin(), entries().end());
    EXPECT_EQ(listed.size(), entries().size());
    for (const Row& row : rows())
        for (const Choice& choice : row.choices)
            EXPECT_TRUE(listed.contains(choice.way.entry)) << row.name;
}

// Every entry replaced by one that records what reached it; the acts performed here, without a task.
class Walk : public ::testing::Test {
protected:
    Walk() {
        test_support::write_file(dir.path() / "a.key", "key");
        for (Entry* entry : entries())
            replaced.push_back(std::make_unique<base::Replaced<Entry::Signature>>(
                *entry, [this, entry](const Call& call) -> Outcome {
                    reached.push_back(
                        {entry, call.checked != nullptr, call.split.has_value(), call.app.has_value()});
                    return acts::ok("Done.");
                }));
    }

    Config enabled() const {
        Config config;
        config.enabled = true;
        config.folders = {dir.path().string()};
        return config;
    }

    struct Reached {
        Entry* entry;
        bool checked, split, app;
    };

    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", enabled()};
    std::vector<Reached> reached;
    std::vector<std::unique_ptr<base::Replaced<Entry::Signature>>> replaced;
    // No hold is taken here: the program may neither press in apps nor see the screen.
    mac::Installed<mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(false, false)};
    base::Replaced<decltype(apps::window_app)::Signature> apps{
        apps::window_app, [](Computer&, std::string_view name) -> apps::Found {
            if (base::text::trim(name) == "Mail")
                return apps::Running{.name = "Mail", .process = "Mail", .names = {"Mail"}, .pid = 42};
            return std::nullopt;
        }};
    // No app's scripting answers, and but where a case says no LibreOffice is here: Pages, Numbers and
    // Keynote documents go to their apps, as on a Mac.
    base::tools::Pointed osascript{"osascript", ""};
    base::tools::Pointed soffice{"soffice", ""};
    // A path that runs on past "R.zip/" lies inside that archive.
    base::Replaced<decltype(files::archive::split)::Signature> zips{
        files::archive::split,
        [](const std::vector<std::string>& folders, std::string_view path) -> files::archive::Splitting {
            const auto at = path.find("R.zip/");
            if (at == std::string_view::npos) return std::nullopt;
            return files::archive::Split{.archive = fs::path(folders.front()) / "R.zip",
                                         .inner = std::string(path.substr(at + 6))};
        }};
};

// Where a way runs: a file or app act whole on the pool after the switch; a family in the act's task, after
// the switch or making the check itself; the printers whole on the pool after the switch.
enum class Runner { file_act, task, own_check, pool };

TEST_F(Walk, EachShapeReachesOneEntryWithItsStepBefore) {
    using enum Runner;
    const std::string at = dir.path().string();
    const struct {
        const char* name;
        Json arguments;
        Entry* entry;
        Before before;
        Hold hold = Hold::none;
        Runner runner = Runner::file_act;
        // LibreOffice here, to read Pages, Numbers and Keynote documents in place of their apps.
        bool libreoffice = false;
    } cases[] = {
        {"ComputerFiles", {{"path", at}}, &files::list_folder_entry, Before::archive},
        {"ComputerFiles", {{"path", at + "/R.zip/2024"}}, &files::archive::list_entry, Before::archive},
        // Office kinds first, but their history (and with LibreOffice the apps' own documents, which it
        // converts); then the history, a kept part, the apps' own documents,
        // PDFs, pictures, recordings and any other file as text.
        {"ComputerReadFile",
         {{"path", "~/REPORT.DOCX"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerReadFile",
         {{"path", " ~/q3.xlsx "}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerReadFile",
         {{"path", "~/deck.pptx"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerReadFile",
         {{"path", "~/memo.hwpx"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerReadFile",
         {{"path", "~/memo.hwp"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerReadFile",
         {{"path", "~/plan.docx"}, {"part", "History"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerReadFile",
         {{"path", "~/plan.docx"}, {"part", "v2"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerReadFile",
         {{"path", "~/plan.docx"}, {"part", " history "}},
         &versions::history_entry,
         Before::none},
        {"ComputerReadFile",
         {{"path", "~/a.txt"}, {"part", "  history\n"}},
         &versions::history_entry,
         Before::none},
        {"ComputerReadFile", {{"path", "~/a.txt"}, {"part", "History"}}, &kept::read_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/a.pages"}, {"part", "2"}}, &kept::read_entry, Before::none},
        {"ComputerReadFile", {{"path", at + "/R.zip/deck.key"}}, &kept::read_entry, Before::none},
        {"ComputerReadFile",
         {{"path", " ~/Deck.KEY "}},
         &native::read_entry,
         Before::none,
         Hold::document_shown},
        {"ComputerReadFile",
         {{"path", "~/a.numbers"}},
         &native::read_entry,
         Before::none,
         Hold::document_shown},
        {"ComputerReadFile",
         {{"path", "~/a.numbers"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check,
         true},
        {"ComputerReadFile",
         {{"path", at + "/R.zip/deck.key"}},
         &office::read_entry,
         Before::none,
         Hold::none,
         own_check,
         true},
        {"ComputerReadFile", {{"path", "~/a.pdf"}, {"offset", 10}}, &pdf::read_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/Photo.JPG"}}, &recognise::picture_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/a.heic"}}, &recognise::picture_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/a.flac"}}, &recognise::recording_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/a.mov"}}, &recognise::recording_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/notes.txt"}}, &files::read_text_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/Makefile"}}, &files::read_text_entry, Before::none},
        {"ComputerReadFile", {{"path", "~/a.doc"}}, &files::read_text_entry, Before::none},
        {"ComputerReadFile", Json::object(), &files::read_text_entry, Before::none},
        {"ComputerWriteFile", {{"path", "~/a.txt"}, {"text", "x"}}, &files::write_text_entry, Before::none},
        // Office kinds first unless the edit sets details; then details, the apps' own documents, PDFs.
        {"ComputerEditFile",
         {{"path", "~/plan.docx"}},
         &office::edit_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerEditFile",
         {{"path", "~/plan.docx"}, {"part", "history"}},
         &office::edit_entry,
         Before::none,
         Hold::none,
         own_check},
        {"ComputerEditFile", {{"path", "~/plan.docx"}, {"set", nullptr}}, &details::set_entry, Before::none},
        {"ComputerEditFile",
         {{"path", "~/a.pdf"}, {"set", {{"tags", Json::array()}}}},
         &details::set_entry,
         Before::none},
        {"ComputerEditFile",
         {{"path", "~/a.pages"}},
         &native::edit_entry,
         Before::none,
         Hold::document_shown},
        {"ComputerEditFile",
         {{"path", "~/a.pages"}},
         &agent::no_editor_entry,
         Before::none,
         Hold::none,
         file_act,
         true},
        {"ComputerEditFile", {{"path", "~/a.PDF"}}, &pdf::edit_entry, Before::none},
        {"ComputerEditFile", {{"path", "~/memo.hwp"}}, &agent::no_editor_entry, Before::none},
        {"ComputerEditFile", {{"path", "~/memo.hwpx"}}, &agent::no_editor_entry, Before::none},
        {"ComputerEditFile", {{"path", "~/a.txt"}}, &agent::no_editor_entry, Before::none},
        {"ComputerFind", {{"query", "tax"}}, &files::find_entry, Before::none},
        {"ComputerMove", {{"from", "~/a"}, {"to", "~/b"}}, &files::move_entry, Before::none},
        {"ComputerCopy", {{"from", "~/a"}, {"to", "~/b"}}, &files::copy_entry, Before::none},
        // A workspace file first, then the file shown in its folder, else opened.
        {"ComputerOpen",
         {{"workspace_file", "/workspace/a.docx"}},
         &workspace::open_entry,
         Before::workspace_file,
         Hold::none,
         own_check},
        {"ComputerOpen", {{"workspace_file", " \t"}, {"path", "~/a"}}, &apps::open_entry, Before::none},
        {"ComputerOpen", {{"from", "/workspace/a.docx"}}, &apps::open_entry, Before::none},
        {"ComputerOpen", {{"path", "~/a"}, {"in_folder", true}}, &apps::show_in_folder_entry, Before::none},
        {"ComputerOpen", {{"path", "~/a"}, {"in_folder", "true"}}, &apps::open_entry, Before::none},
        {"ComputerOpen", {{"app", "Safari"}}, &apps::open_entry, Before::none},
        {"ComputerApps", Json::object(), &apps::apps_entry, Before::none},
        {"ComputerSave", {{"path", "~/a.docx"}}, &workspace::save_open_entry, Before::none},
        {"ComputerQuit", {{"app", "Safari"}}, &apps::quit::entry, Before::none},
        {"ComputerTrash", {{"path", "~/a"}}, &files::trash_entry, Before::none},
        {"ComputerErase", {{"path", "~/a"}}, &files::erase_entry, Before::none},
        {"ComputerRestore", {{"path", "~/a"}, {"part", "v3"}}, &versions::restore_entry, Before::none},
        {"ComputerRestore", {{"path", "~/a"}, {"part", " "}}, &files::restore_entry, Before::none},
        {"ComputerRestore", {{"path", "~/a"}, {"part", 3}}, &files::restore_entry, Before::none},
        {"ComputerReload", {{"path", "~/a.docx"}}, &workspace::reload_entry, Before::none},
        // A workspace file first, then the whole document, else one page of it after the guard.
        {"ComputerSee",
         {{"from", "/workspace/a.png"}},
         &workspace::see_entry,
         Before::workspace_file,
         Hold::none,
         own_check},
        {"ComputerSee", {{"from", 7}, {"path", at + "/a.key"}}, &see::page_entry, Before::guard},
        {"ComputerSee", {{"from", " \t"}, {"path", at + "/a.key"}}, &see::page_entry, Before::guard},
        {"ComputerSee", {{"whole", true}, {"path", "~/a.key"}}, &see::whole_entry, Before::none},
        {"ComputerSee", {{"whole", 1}, {"path", at + "/a.key"}}, &see::page_entry, Before::guard},
        {"AppRead", {{"app", "Mail"}}, &apps::app_read_entry, Before::none, Hold::app_pressed},
        {"AppAct", {{"app", "Mail"}, {"ref", "3"}}, &apps::app_act_entry, Before::none, Hold::app_pressed},
        {"AppSee", {{"app", "Mail"}}, &see::mac::window_entry, Before::app_named, Hold::app_seen},
        {"AppSee", {{"app", "Preview"}}, &see::mac::window_entry, Before::app_named, Hold::app_seen},
        {"ComputerSaveFile", Json::object(), &workspace::save_entry, Before::workspace_file, Hold::none,
         own_check},
        {"ComputerUploadFile", Json::object(), &workspace::upload_entry, Before::none, Hold::none, own_check},
        {"Relay", Json::object(), &relay::entry, Before::none, Hold::none, task},
        {"CodeRun", Json::object(), &code::run_entry, Before::none, Hold::none, task},
        {"CodeRead", Json::object(), &code::read_entry, Before::none, Hold::none, task},
        {"CodeStop", Json::object(), &code::stop_entry, Before::none, Hold::none, task},
        {"CodeSignIn", Json::object(), &code::sign_in_entry, Before::none, Hold::none, task},
        {"FontRead", Json::object(), &fonts::read_entry, Before::none, Hold::none, task},
        {"FontInstall", Json::object(), &fonts::install_entry, Before::none, Hold::none, task},
        {"FontRemove", Json::object(), &fonts::remove_entry, Before::none, Hold::none, task},
        {"CalendarRead", Json::object(), &records::calendar_read_entry, Before::none, Hold::none, task},
        {"CalendarChange", Json::object(), &records::calendar_change_entry, Before::none, Hold::none, task},
        {"CalendarErase", Json::object(), &records::calendar_erase_entry, Before::none, Hold::none, task},
        {"RemindersRead", Json::object(), &records::reminders_read_entry, Before::none, Hold::none, task},
        {"RemindersChange", Json::object(), &records::reminders_change_entry, Before::none, Hold::none, task},
        {"RemindersErase", Json::object(), &records::reminders_erase_entry, Before::none, Hold::none, task},
        {"ContactsRead", Json::object(), &records::contacts_read_entry, Before::none, Hold::none, task},
        {"ContactsChange", Json::object(), &records::contacts_change_entry, Before::none, Hold::none, task},
        {"ContactsErase", Json::object(), &records::contacts_erase_entry, Before::none, Hold::none, task},
        {"NotesRead", Json::object(), &records::notes_read_entry, Before::none, Hold::none, task},
        {"NotesChange", Json::object(), &records::notes_change_entry, Before::none, Hold::none, task},
        {"PhotosRead", Json::object(), &records::photos_read_entry, Before::none, Hold::none, task},
        {"PhotosChange", Json::object(), &records::photos_change_entry, Before::none, Hold::none, task},
        {"PhotosSee", Json::object(), &records::photos_see_entry, Before::none, Hold::none, task},
        {"MailRead", Json::object(), &records::mail_read_entry, Before::none, Hold::none, task},
        {"MailChange", Json::object(), &records::mail_change_entry, Before::none, Hold::none, task},
        {"MailSend", Json::object(), &records::mail_send_entry, Before::none, Hold::none, task},
        {"ProgramInstall", Json::object(), &programs::install_entry, Before::none, Hold::none, task},
        {"ProgramRemove", Json::object(), &programs::remove_entry, Before::none, Hold::none, task},
        {"ProgramRead", Json::object(), &programs::read_entry, Before::none, Hold::none, task},
        {"PrinterPrint", Json::object(), &printers::print_entry, Before::none, Hold::none, pool},
        {"PrinterRead", Json::object(), &printers::read_entry, Before::none, Hold::none, pool},
        {"ComputerSetUp", Json::object(), &add_ins::set_up_entry, Before::none, Hold::none, task},
    };
    std::set<std::string_view> walked;
    for (const auto& c : cases) {
        const std::string said =
            std::string(c.name) + " " + c.arguments.dump() + (c.libreoffice ? " with LibreOffice" : "");
        walked.insert(c.name);
        std::optional<base::tools::Pointed> libreoffice;
        if (c.libreoffice) libreoffice.emplace("soffice", "/bin/true");
        const Way way = way_of(c.name, c.arguments, computer.snapshot().folders);
        EXPECT_EQ(way.before, c.before) << said;
        EXPECT_EQ(way.hold, c.hold) << said;
        EXPECT_EQ(way.runs, c.runner == Runner::task || c.runner == Runner::own_check ? Runs::task
                            : c.runner == Runner::pool                                ? Runs::pool
                                                                                      : Runs::pool_plain)
            << said;
        EXPECT_EQ(way.off_first, c.runner != Runner::own_check) << said;

        // Performed, it reaches that entry and no other, with what the step before found.
        reached.clear();
        const Json act = {{"name", c.name}, {"arguments", c.arguments}};
        EXPECT_EQ(perform(computer, act)["receipt"], "Done.") << said;
        ASSERT_EQ(reached.size(), 1u) << said;
        EXPECT_EQ(reached[0].entry, c.entry) << said;
        const bool inside = c.entry == &files::archive::list_entry;
        EXPECT_EQ(reached[0].checked, c.before == Before::guard || (c.before == Before::archive && !inside))
            << said;
        EXPECT_EQ(reached[0].split, inside) << said;
        EXPECT_EQ(reached[0].app, c.before == Before::app_named) << said;

        // Switched off, only an entry that makes the check itself is reached.
        computer.update([](Config& config) { config.enabled = false; });
        reached.clear();
        const Json off = perform(computer, act);
        EXPECT_EQ(reached.size(), c.runner == Runner::own_check ? 1u : 0u) << said;
        if (c.runner != Runner::own_check) {
            EXPECT_EQ(off, acts::switched_off()) << said;
        }
        computer.update([](Config& config) { config.enabled = true; });
    }
    // Every name is walked above.
    for (const std::string_view name : kNames)
        EXPECT_TRUE(walked.contains(name)) << name;

    // Any other name reaches none, and is refused by its name.
    for (const char* name : {"Frobnicate", "computerreadfile", "", "ComputerUploadFiles"}) {
        reached.clear();
        EXPECT_EQ(perform(computer, {{"name", name}})["receipt"],
                  std::string(name) + " is not an act this computer performs.")
            << name;
        EXPECT_TRUE(reached.empty()) << name;
    }
}

TEST(ActTable, TheRecordsEntriesCarryTheirDoors) {
    using records::Class;
    using records::Place;
    const struct {
        const records::DoorEntry* entry;
        records::Door door;
    } cases[] = {
        {&records::calendar_read_entry, {Place::Calendar, Class::read}},
        {&records::calendar_erase_entry, {Place::Calendar, Class::erase}},
        {&records::reminders_change_entry, {Place::Reminders, Class::change}},
        {&records::contacts_erase_entry, {Place::Contacts, Class::erase}},
        {&records::notes_change_entry, {Place::Notes, Class::change}},
        {&records::photos_see_entry, {Place::Photos, Class::see}},
        {&records::mail_send_entry, {Place::Mail, Class::send}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.entry->door, c.door);
}

TEST(ActArguments, AreReadByTheirType) {
    const Json arguments = {{"path", "  ~/a.txt "}, {"n", 5},   {"yes", true},
                            {"text_true", "true"},  {"one", 1}, {"offset_text", "10"}};
    EXPECT_EQ(acts::argument_text(arguments, "path"), "  ~/a.txt ");
    EXPECT_EQ(acts::argument_text(arguments, "n"), "");
    EXPECT_EQ(acts::argument_text(arguments, "missing"), "");
    EXPECT_EQ(acts::argument_text(Json("text"), "path"), "");
    EXPECT_TRUE(acts::argument_flag(arguments, "yes"));
    EXPECT_FALSE(acts::argument_flag(arguments, "text_true"));
    EXPECT_FALSE(acts::argument_flag(arguments, "one"));
    EXPECT_FALSE(acts::argument_flag(arguments, "missing"));

    const struct {
        Json value;
        std::uint64_t offset;
        std::uint32_t slide;
    } counts[] = {
        {nullptr, 0, 1},
        {0, 0, 0},
        {7, 7, 7},
        {-1, 0, 1},
        {2.5, 0, 1},
        {3.0, 0, 1},
        {"10", 0, 1},
        {true, 0, 1},
        {std::uint64_t{4'294'967'298}, 4'294'967'298, 2},
        {std::uint64_t{18'446'744'073'709'551'615u}, 18'446'744'073'709'551'615u, 4'294'967'295u},
    };
    for (const auto& c : counts) {
        Json given = Json::object();
        if (!c.value.is_null()) given = {{"offset", c.value}, {"slide", c.value}};
        EXPECT_EQ(acts::argument_offset(given), c.offset) << c.value.dump();
        EXPECT_EQ(acts::argument_slide(given), c.slide) << c.value.dump();
    }
}

TEST(ActArguments, TheKindIsTheLowerCasedExtensionOfTheTrimmedPath) {
    EXPECT_EQ(acts::kind_of_text(" ~/Photo.JPG\n"), "jpg");
    EXPECT_EQ(acts::kind_of_text("~/notes"), "");
    EXPECT_EQ(acts::kind_of_text(""), "");
}

}  // namespace
}  // namespace computer::agent
