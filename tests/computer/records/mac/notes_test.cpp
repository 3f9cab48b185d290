// Notes on the Mac: the script's answers read into notes and folders, and its runs through the stand-in
// osascript.
#include "computer/records/mac/notes.hpp"

#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/records/mac/this_mac.hpp"
#include "computer/scripts/notes.hpp"
#include "support/stand_ins.hpp"

namespace computer::records::mac {
namespace {

using base::Json;

TEST(NoteItem, ANoteReadsAsItsFieldsAndSaysWhenItHoldsFiles) {
    const Json answer =
        base::json::parse(R"({"id":"x-note://1","name":"Groceries","folder":"Home","created":"",)"
                          R"("modified":"2026-11-18 09:05","text":"Milk","attachments":2})")
            .value();
    EXPECT_EQ(
        note_item(answer),
        (Item{.id = "x-note://1",
              .title = "Groceries",
              .shelf = "Home",
              .fields = {{"title", "Groceries"},
                         {"folder", "Home"},
                         {"modified", "2026-11-18 09:05"},
                         {"text", "Milk"}},
              .remark = "It holds 2 pictures or files, which are not read; its text is changed in Notes "
                        "itself."}));
    for (const std::string_view count : {"0", "-1", "\"3\"", "1.5"}) {
        const Json other = base::json::parse(fmt::format(R"({{"id":"n","attachments":{}}})", count)).value();
        EXPECT_EQ(note_item(other).remark, "") << count;
    }
}

class NotesOnThisMac : public ::testing::Test {
protected:
    void says(std::string out) { stand_in.answer({{.out = std::move(out)}}); }
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> after;
        for (const auto& call : stand_in.calls()) {
            EXPECT_EQ(call.at(3), scripts::notes);
            after.emplace_back(call.begin() + 4, call.end());
        }
        return after;
    }

    static constexpr std::string_view kNote =
        R"({"id":"n1","name":"Groceries","folder":"Home","text":"Milk"})";
    test_support::StandIn stand_in{{"osascript"}};
    ThisMac here;
};

TEST_F(NotesOnThisMac, FoldersSharingANameAreToldApartByTheirAccounts) {
    says(R"([{"id":"f1","name":"Ideas","account":"iCloud"},{"id":"f2","name":"ideas","account":"Work"},)"
         R"({"id":"f3","name":"Home/Trips","account":"iCloud"},{"id":"f4"}])");
    EXPECT_EQ(here.shelves(Place::Notes).value(),
              (std::vector<Shelf>{{.name = "Ideas (iCloud)", .id = "f1", .about = "iCloud"},
                                  {.name = "ideas (Work)", .id = "f2", .about = "Work"},
                                  {.name = "Home/Trips", .id = "f3", .about = "iCloud"},
                                  {.name = "", .id = "f4", .about = ""}}));
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"folders", "quit"}}));
}

TEST_F(NotesOnThisMac, AFolderWithoutWordsIsListedAndEverythingElseSearched) {
    const Shelf home{.name = "Home", .id = "f-home"};
    says(R"([{"id":"n1","name":"Groceries","modified":"2026-11-18 09:05"},)"
         R"({"id":"n2","name":"Trip","modified":"","folder":"Trips"}])");
    const std::vector<Item> listed = {
        {.id = "n1",
         .title = "Groceries",
         .shelf = "Home",
         .fields = {{"title", "Groceries"}, {"modified", "2026-11-18 09:05"}}},
        {.id = "n2", .title = "Trip", .shelf = "Trips", .fields = {{"title", "Trip"}, {"modified", ""}}},
    };
    EXPECT_EQ(here.items(Place::Notes, home, std::nullopt, "", 3).value(), listed);
    EXPECT_EQ(here.items(Place::Notes, home, std::nullopt, "milk", 25).value(), listed);
    EXPECT_EQ(here.items(Place::Notes, std::nullopt, std::nullopt, "milk", 25).value()[0].shelf, "");
    says(R"({"id":"n1"})");
    EXPECT_EQ(here.items(Place::Notes, std::nullopt, std::nullopt, "", 25).value(), std::vector<Item>{});
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"list", "quit", "f-home", "3"},
                          {"find", "quit", "f-home", "milk", "25"},
                          {"find", "quit", "", "milk", "25"},
                          {"find", "quit", "", "", "25"},
                      }));
}

TEST_F(NotesOnThisMac, ANoteThatIsGoneIsNoneAndALockedOneIsRefused) {
    says(R"({"refused":"That note is not in Notes any more."})");
    EXPECT_EQ(here.item(Place::Notes, "", "n9", std::nullopt).value(), std::nullopt);
    says(R"({"refused":"That note is locked with a password; it is theirs to open in Notes."})");
    EXPECT_EQ(
        here.item(Place::Notes, "", "n1", std::nullopt).error(),
        acts::why("no_means",
                  "Nothing was done: That note is locked with a password; it is theirs to open in Notes."));
    says("Notes is not here");
    EXPECT_EQ(here.item(Place::Notes, "", "n1", std::nullopt).error(),
              "Notes did not answer in a way wenlox could read.");
}

TEST_F(NotesOnThisMac, AnEditSendsNewTextOnlyWhenTheFieldsHoldText) {
    const Item note{.id = "n1", .title = "Groceries"};
    says(std::string{kNote});
    EXPECT_TRUE(here.change(Place::Notes, note, {{"title", "Shopping"}}));
    EXPECT_TRUE(here.change(Place::Notes, note, {{"text", ""}}));
    EXPECT_EQ(here.change(Place::Notes, note, {{"title", "Shopping"}, {"text", "Eggs"}}).value(),
              note_item(base::json::parse(kNote).value()));
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"edit", "quit", "n1", "Shopping", "", "no"},
                          {"edit", "quit", "n1", "", "", "yes"},
                          {"edit", "quit", "n1", "Shopping", "Eggs", "yes"},
                      }));
}

TEST_F(NotesOnThisMac, ANewNoteGoesIntoTheFirstFolderWhenNoneIsNamed) {
    stand_in.answer({{.when = {"Groceries"}, .out = std::string{kNote}},
                     {.out = R"([{"id":"f1","name":"Home","account":"iCloud"},{"id":"f2","name":"Work"}])"}});
    EXPECT_EQ(here.create(Place::Notes, std::nullopt, {{"title", "Groceries"}, {"text", "Milk"}}).value().id,
              "n1");
    EXPECT_EQ(
        here.create(Place::Notes, Shelf{.name = "Work", .id = "f2"}, {{"title", "Groceries"}}).value().id,
        "n1");
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"folders", "quit"},
                          {"create", "quit", "f1", "Groceries", "Milk"},
                          {"create", "quit", "f2", "Groceries", ""},
                      }));
    says("[]");
    EXPECT_EQ(here.create(Place::Notes, std::nullopt, {{"title", "Groceries"}}).error(),
              "Notes has no folder to put it in.");
    EXPECT_EQ(here.make_shelf(Place::Notes, "Ideas").error(), "A new folder is made in Notes itself.");
}

TEST_F(NotesOnThisMac, MovingDeletingAndPuttingBack) {
    const Item note{.id = "n1", .title = "Groceries"};
    const Shelf home{.name = "Home (iCloud)", .id = "f-home"};
    says(R"({"ok":true})");
    EXPECT_EQ(here.put_in(Place::Notes, note, home).value(), std::nullopt);
    EXPECT_TRUE(here.remove(Place::Notes, note));
    says(std::string{kNote});
    const auto back = here.put_back(Place::Notes, "n1", home);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->shelf, "Home (iCloud)");
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"move", "quit", "n1", "f-home"},
                          {"delete", "quit", "n1"},
                          {"restore", "quit", "n1", "f-home"},
                      }));
    // Only a note comes back from where removed things are kept, and nothing is run for anything else.
    for (const Place kind : {Place::Calendar, Place::Mail, Place::Photos})
        EXPECT_EQ(here.put_back(kind, "E1", home).error(), "Only a note is put back.");
    EXPECT_EQ(stand_in.calls().size(), 3u);
}

}  // namespace
}  // namespace computer::records::mac
