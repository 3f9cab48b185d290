#include "computer/records/change.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/place.hpp"
#include "records_home.hpp"

namespace computer::records {
namespace {

namespace fs = std::filesystem;
using base::Json;

class ChangingRecords : public test_support::RecordsHome {
protected:
    Answer change(Place kind, std::string_view verb, std::string_view address,
                  Json arguments = Json::object()) {
        return records::change(records, computer_, kind, verb, address, arguments);
    }
    std::vector<Deleted> pairs() const { return ledger(computer_.path()); }
    fs::path ledger_file() const { return computer_.path().parent_path() / "notes_deleted.json"; }
};

TEST_F(ChangingRecords, EachKindTakesItsVerbsOnly) {
    struct Case {
        Place kind;
        std::string_view verb;
        std::string_view refusal;
    };
    const Case cases[] = {
        {Place::Calendar, "Delete", "Nothing was done: Delete at calendar: is not done this way."},
        {Place::Reminders, "Move", "Nothing was done: Move at reminders: is not done this way."},
        {Place::Contacts, "Restore", "Nothing was done: Restore at contacts: is not done this way."},
        {Place::Photos, "Restore", "Nothing was done: Restore at photos: is not done this way."},
        {Place::Notes, "List", "Nothing was done: List at notes: is not done this way."},
        {Place::Calendar, "edit", "Nothing was done: edit at calendar: is not done this way."},
        {Place::Mail, "", "Nothing was done:  at mail: is not done this way."},
        {Place::Mail, "Restore",
         "Nothing was restored: a message in the Trash comes back by Move \u2014 List mail: names the Trash "
         "of "
         "its account; List it, and Move the message to the mailbox it was in."},
        {Place::Calendar, "Copy", "Nothing was copied: an event is not copied."},
        {Place::Reminders, "Copy", "Nothing was copied: a reminder is not copied."},
        {Place::Notes, "Copy", "Nothing was copied: a note is not copied."},
    };
    const std::string_view address[] = {"calendar:Work/E2", "reminders:Home/R1", "contacts:/P1",
                                        "notes:Work/N1",    "photos:/X1",        "mail:Work/Inbox/M9"};
    for (const Case& c : cases)
        EXPECT_EQ(refusal(change(c.kind, c.verb, address[static_cast<std::size_t>(c.kind)],
                                 {{"to", "calendar:Work"}})),
                  c.refusal)
            << c.verb;
    EXPECT_FALSE(changed_anything());
}

TEST_F(ChangingRecords, EditSetsTheFieldsAndSaysWhatChanged) {
    EXPECT_EQ(
        text(answer(change(Place::Calendar, "Edit", "calendar:Work/E1@2026-11-18T10:00",
                           {{"set", {{"Title", "Daily"}}}}))),
        "{\"success\":true,\"address\":\"calendar:Work/E1\",\"receipt\":\"Changed title of "
        "\u201cDaily\u201d. "
        "Only this occurrence changed; the others of the repeating event are as they were.\",\"record\":{"
        "\"act\":\"edited\",\"subject\":\"Daily\",\"changed\":true}}");
    EXPECT_EQ(answer(change(Place::Calendar, "Edit", "calendar:Work/E1",
                            {{"set", {{"location", "Room 4"}}}}))["receipt"],
              "Changed location of \u201cDaily\u201d. It repeats, and every occurrence changed.");

    // The end moves with the start, is named, and the invited are told by the calendar's server.
    EXPECT_EQ(
        text(answer(
            change(Place::Calendar, "Edit", "calendar:Work/E2", {{"set", {{"start", "2026-11-18T14:00"}}}}))),
        "{\"success\":true,\"address\":\"calendar:Work/E2\",\"receipt\":\"Changed starts, ends of "
        "\u201cReview\u201d. Everyone invited is told by the calendar's own server.\",\"record\":{\"act\":"
        "\"edited\",\"subject\":\"Review\",\"changed\":true,\"left\":true}}");
    EXPECT_EQ(records.items_in(Place::Calendar)[1].field("ends"), "2026-11-18 15:30");

    EXPECT_EQ(
        answer(change(Place::Mail, "Edit", "mail:Work/Inbox/M9", {{"set", {{"unread", true}}}}))["receipt"],
        "Changed read of \u201cInvoice\u201d.");
    EXPECT_EQ(records.items_in(Place::Mail)[0].field("read"), "yes");
}

TEST_F(ChangingRecords, BadInputToAnEditReachesNoStore) {
    const std::string takes =
        "Nothing was changed: Edit takes `set`, the fields to change (title, starts, ends, all-day, "
        "location, url, "
        "notes).";
    for (const Json& arguments : {Json::object(), Json{{"set", "title: x"}}, Json{{"set", Json::object()}}})
        EXPECT_EQ(refusal(change(Place::Calendar, "Edit", "calendar:Work/E2", arguments)), takes)
            << arguments;
    EXPECT_EQ(
        refusal(change(Place::Calendar, "Edit", "calendar:Work/E2", {{"set", {{"colour", "red"}}}})),
        "Nothing was done: an event has no field \u201ccolour\u201d. It takes title, starts, ends, all-day, "
        "location, url, notes.");
    EXPECT_EQ(refusal(change(Place::Calendar, "Edit", "calendar:Work/E2", {{"set", {{"starts", "soon"}}}})),
              "Nothing was done: `starts` is a date, as 2026-11-18 or 2026-11-18 10:00 on this computer's "
              "own clock.");
    EXPECT_TRUE(records.calls.empty()) << records.calls.front();
}

TEST_F(ChangingRecords, WriteMakesANewRecordWhereTheAddressSays) {
    EXPECT_EQ(
        text(answer(change(Place::Calendar, "Write",
                           "calendar:", {{"content", "title: Lunch\nstarts: 2026-11-19 12:00"}}))),
        "{\"success\":true,\"address\":\"calendar:/new-1\",\"receipt\":\"Made \u201cLunch\u201d, 2026-11-19 "
        "12:00 to 2026-11-19 13:00. Its address: calendar:/new-1.\",\"record\":{\"act\":\"created\","
        "\"subject\":\"Lunch\",\"changed\":true}}");
    EXPECT_EQ(records.items_in(Place::Calendar).back().fields, (Fields{{"title", "Lunch"},
                                                                       {"starts", "2026-11-19 12:00"},
                                                                       {"all-day", "no"},
                                                                       {"ends", "2026-11-19 13:00"}}));

    EXPECT_EQ(
        answer(change(Place::Reminders, "Write", "reminders:home", {{"content", "title: Bread"}}))["receipt"],
        "Made \u201cBread\u201d in Home. Its address: reminders:Home/new-2.");

    // A group that is not there is made, and the person is made in the default container and put into it.
    records.calls.clear();
    EXPECT_EQ(
        answer(change(Place::Contacts, "Write", "contacts:Team", {{"content", "given: Bo"}}))["receipt"],
        "Made \u201cBo\u201d in Team. Its address: contacts:Team/new-3.");
    EXPECT_EQ(records.calls, (std::vector<std::string>{"shelves Contacts", "make_shelf Contacts Team",
                                                       "create Contacts -", "put_in Contacts new-3 Team"}));
}

TEST_F(ChangingRecords, WriteRefusesWhereNothingNewCanGo) {
    struct Case {
        Place kind;
        std::string_view address;
        std::string_view content;
        std::string_view refusal;
    };
    const Case cases[] = {
        {Place::Calendar, "calendar:Work/E2", "title: x\nstarts: 2026-11-19",
         "Nothing was written: Write makes a new event, at its calendar."},
        {Place::Calendar, "calendar:Travel", "title: x\nstarts: 2026-11-19",
         "Nothing was done: there is no calendar \u201cTravel\u201d in their Calendar. List calendar: names "
         "them."},
        {Place::Calendar, "calendar:Holidays", "title: x\nstarts: 2026-11-19",
         "Nothing was written: Holidays is read-only (it is subscribed, or its account allows no changes)."},
        {Place::Calendar, "reminders:Home", "title: x\nstarts: 2026-11-19",
         "Nothing was done: reminders:Home is not at calendar:."},
        // Bad content is refused before the address is looked at.
        {Place::Calendar, "calendar:Travel", "title: x", "Nothing was made: a new event needs `starts`."},
        {Place::Contacts, "contacts:Team", "Bo",
         "Nothing was done: a person has no field \u201cBo\u201d. It takes "
         "given, family, nickname, organisation, job title, email, phone, "
         "birthday."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(change(c.kind, "Write", c.address, {{"content", c.content}})), c.refusal)
            << c.address;
    EXPECT_FALSE(changed_anything());
}

TEST_F(ChangingRecords, CopyPutsAPersonIntoAGroupAndAPhotoIntoAnAlbum) {
    struct Case {
        std::string_view to;
        std::string_view refusal;
    };
    const Case refused[] = {
        {"calendar:Work", "Nothing was copied: a person is not copied."},
        {"~/Documents", "Nothing was copied: a person is not copied."},
        {"contacts:", "Nothing was copied: `to` is a group, by its name (contacts:Name)."},
        {"contacts:Friends/Close", "Nothing was copied: `to` is a group, by its name (contacts:Name)."},
    };
    for (const Case& c : refused)
        EXPECT_EQ(refusal(change(Place::Contacts, "Copy", "contacts:/P1", {{"to", c.to}})), c.refusal)
            << c.to;
    EXPECT_FALSE(changed_anything());

    EXPECT_EQ(
        text(answer(change(Place::Contacts, "Copy", "contacts:/P1", {{"to", " CONTACTS:friends "}}))),
        "{\"success\":true,\"address\":\"contacts:Friends/P1\",\"receipt\":\"Added \u201cAna Lima\u201d to "
        "Friends.\",\"record\":{\"act\":\"edited\",\"subject\":\"Friends\",\"changed\":true}}");
    EXPECT_EQ(answer(change(Place::Photos, "Copy", "photos:/X1", {{"to", "photos:Cats"}}))["receipt"],
              "Added \u201cIMG_0001.JPG\u201d to Cats.");
    EXPECT_EQ(records.calls.back(), "put_in Photos X1 Cats");
    EXPECT_EQ(records.shelves_in(Place::Photos).front().name, "Cats");

    // A photo to a folder on the Mac is its original saved there.
    EXPECT_EQ(answer(change(Place::Photos, "Copy", "photos:/X1", {{"to", "~/Documents"}}))["receipt"],
              "Saved the original of \u201cIMG_0001.JPG\u201d as ~/Documents/IMG_0001.JPG.");
}

TEST_F(ChangingRecords, MoveFilesANoteOrAMessageElsewhere) {
    EXPECT_EQ(
        refusal(change(Place::Notes, "Move", "notes:Work/N1", {{"to", "notes:Archive"}})),
        "Nothing was done: there is no folder \u201cArchive\u201d in their Notes. List notes: names them.");
    EXPECT_FALSE(changed_anything());
    EXPECT_EQ(answer(change(Place::Notes, "Move", "notes:Work/N1", {{"to", "notes:notes"}}))["receipt"],
              "Moved \u201cPlans\u201d to Notes. Its address: notes:Notes/N1.");

    // Mail files the message anew, under another id.
    records.moved_id = "M10";
    EXPECT_EQ(
        text(answer(change(Place::Mail, "Move", "mail:Work/Inbox/M9", {{"to", "mail:Archive"}}))),
        "{\"success\":true,\"address\":\"mail:Archive/M10\",\"receipt\":\"Moved \u201cInvoice\u201d to "
        "Archive. Its address: mail:Archive/M10.\",\"record\":{\"act\":\"moved\",\"subject\":\"Invoice\","
        "\"changed\":true}}");
}

TEST_F(ChangingRecords, DeleteSaysWhereEachKindKeepsWhatWasDeleted) {
    EXPECT_EQ(text(answer(change(Place::Notes, "Delete", " notes:Work/N1 "))),
              "{\"success\":true,\"receipt\":\"Moved \u201cPlans\u201d to Recently Deleted in Notes. Restore "
              "notes:Work/N1 puts it "
              "back.\",\"record\":{\"act\":\"trashed\",\"subject\":\"Plans\",\"changed\":true}}");
    EXPECT_EQ(pairs(), (std::vector<Deleted>{{"N1", "Work"}}));
    EXPECT_EQ(
        answer(change(Place::Photos, "Delete", "photos:/X1"))["receipt"],
        "Moved \u201cIMG_0001.JPG\u201d to Recently Deleted in Photos, as they said yes when macOS asked; it "
        "can be put back from there.");
    EXPECT_EQ(answer(change(Place::Mail, "Delete", "mail:Work/Inbox/M9"))["receipt"],
              "Moved \u201cInvoice\u201d to the Trash of its account in Evolution. It comes back by Move from "
              "that Trash "
              "(List mail: names it) to the mailbox it was in, Work/Inbox.");
    // The Mac's words, beside this desktop's: its mail accounts are those Evolution keeps.
    EXPECT_EQ(place::app(Place::Mail), "Evolution");
    EXPECT_EQ(kMessagesDeleted.on_mac,
              "Moved \u201c{}\u201d to the Trash of its account in Mail. It comes back by Move from that Trash "
              "(List mail: names it) to the mailbox it was in, {}.");

    // A removal the store refuses leaves nothing in the ledger.
    records.items_in(Place::Notes).push_back({.id = "N2", .title = "Other", .shelf = "Notes"});
    records.errors["remove"] = "Notes could not do it.";
    EXPECT_EQ(refusal(change(Place::Notes, "Delete", "notes:Notes/N2"), ""), "Notes could not do it.");
    EXPECT_EQ(pairs().size(), 1u);
}

TEST_F(ChangingRecords, RestoreBringsBackANoteThisProgramDeleted) {
    ASSERT_TRUE(change(Place::Notes, "Delete", "notes:Work/N1"));
    EXPECT_EQ(text(answer(change(Place::Notes, "Restore", "notes:Work/N1"))),
              "{\"success\":true,\"address\":\"notes:Work/N1\",\"receipt\":\"Put \u201cPlans\u201d back in "
              "Work. Its "
              "address: "
              "notes:Work/N1.\",\"record\":{\"act\":\"restored\",\"subject\":\"Plans\",\"changed\":true}}");
    EXPECT_TRUE(pairs().empty());
    const std::string not_ours =
        "Nothing was restored: wenlox did not move that note to Recently Deleted, or it has left it. If it "
        "is there, "
        "they put it back in Notes themselves.";
    EXPECT_EQ(refusal(change(Place::Notes, "Restore", "notes:Work/N1")), not_ours);

    // Its folder gone, it comes back into Notes; with Notes gone too, it stays where it is.
    ASSERT_TRUE(change(Place::Notes, "Delete", "notes:Work/N1"));
    std::erase_if(records.shelves_in(Place::Notes), [](const Shelf& shelf) { return shelf.name == "Work"; });
    EXPECT_EQ(answer(change(Place::Notes, "Restore", "notes:Work/N1"))["address"], "notes:Notes/N1");
    ASSERT_TRUE(change(Place::Notes, "Delete", "notes:Notes/N1"));
    records.shelves_in(Place::Notes).clear();
    records.shelves_in(Place::Notes).push_back({.name = "Recipes"});
    EXPECT_EQ(
        refusal(change(Place::Notes, "Restore", "notes:Notes/N1")),
        "Nothing was done: there is no folder \u201cNotes\u201d in their Notes. List notes: names them.");
    EXPECT_EQ(pairs(), (std::vector<Deleted>{{"N1", "Notes"}}));

    EXPECT_EQ(refusal(change(Place::Notes, "Restore", "notes:Notes")),
              "Nothing was restored: Restore takes one note, at the address it had.");
}

TEST(NotesLedger, KeepsTheNewest500AndReadsAnythingElseAsEmpty) {
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
    const fs::path file = dir.path() / "notes_deleted.json";

    std::vector<Deleted> full;
    for (int n = 0; n < 500; ++n)
        full.emplace_back(fmt::format("N{}", n), "Notes");
    keep(computer, full);
    remember(computer, "N500", "Work");
    const auto kept = ledger(computer.path());
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front().first, "N1");
    EXPECT_EQ(kept.back(), Deleted("N500", "Work"));

    // One pair per note, written compact.
    keep(computer, {{"N1", "Notes"}});
    remember(computer, "N2", "Work");
    remember(computer, "N1", "Recipes");
    EXPECT_EQ(test_support::read_file(file), R"([["N2","Work"],["N1","Recipes"]])");
    forget(computer, "N2");
    EXPECT_EQ(test_support::read_file(file), R"([["N1","Recipes"]])");

    for (std::string_view bytes : {"not json", "{\"N1\":\"Notes\"}", "", "[[\"N1\"],7]"}) {
        test_support::write_file(file, bytes);
        EXPECT_TRUE(ledger(computer.path()).empty()) << bytes;
    }
}

TEST(NotesLedger, TwoThreadsDeletingAtOnceLoseNoPair) {
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
    constexpr int kEach = 40;
    std::vector<std::jthread> threads;
    for (const char* side : {"left", "right"})
        threads.emplace_back([&computer, side] {
            for (int n = 0; n < kEach; ++n)
                remember(computer, fmt::format("{}-{}", side, n), "Notes");
        });
    threads.clear();
    EXPECT_EQ(ledger(computer.path()).size(), 2u * kEach);
}

TEST(NotesLedger, AWriteStoppedBeforeItsRenameLeavesTheOldLedgerWhole) {
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
    keep(computer, {{"N1", "Work"}, {"N2", "Notes"}});
    // The new bytes were written beside it, and the program ended before they were put in its place.
    ASSERT_TRUE(base::write_beside(dir.path() / "notes_deleted.json", R"([["N1","Work"],["N2","No)"));
    EXPECT_EQ(ledger(computer.path()), (std::vector<Deleted>{{"N1", "Work"}, {"N2", "Notes"}}));
    remember(computer, "N3", "Work");
    EXPECT_EQ(ledger(computer.path()).size(), 3u);
}

}  // namespace
}  // namespace computer::records
