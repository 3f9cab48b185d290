// The records acts as the act table runs them on this build.
#include "computer/records/mac/this_mac.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/digest.hpp"
#include "computer/core/computer.hpp"
#include "computer/records/mac/dates.hpp"
#include "support/chain.hpp"
#include "support/fake_media.hpp"
#include "support/fake_record_stores.hpp"
#include "support/faked.hpp"
#include "support/local_zone.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

using base::Json;

class RecordsInTheChain : public ::testing::Test {
protected:
    Json answered(Json act) { return chain.answered(std::move(act)); }
    static Json read(std::string_view door, std::string_view address) {
        return {{"name", door}, {"arguments", {{"verb", "List"}, {"address", address}}}};
    }

    test_support::TempDir dir;
    test_support::Chain chain{dir.path()};
};

TEST_F(RecordsInTheChain, TheRecordsModuleTakesItsDoorsAlone) {
    chain.computer().update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(answered(read("calendarread", "calendar:"))["receipt"],
              "calendarread is not an act this computer performs.");
}

TEST_F(RecordsInTheChain, OnThisBuildTheStoresAreClosedAndTheScriptsCannotStart) {
    EXPECT_EQ(answered(read("CalendarRead", "calendar:"))["record"]["reason"], "off");

    chain.computer().update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(
        base::json::compact(answered(read("CalendarRead", "calendar:Work"))).value(),
        R"({"success":false,"receipt":"Nothing was done: this needs the desktop's calendar store (Evolution )"
        R"(Data Server), which does not answer on this computer — tell them so in one line.",)"
        R"("record":{"act":"refused","subject":"",)"
        R"("changed":false,"reason":"calendars"}})");
    for (const auto& [door, reason] :
         {std::pair{"RemindersErase", "reminders"}, std::pair{"ContactsRead", "contacts"},
          std::pair{"PhotosSee", "photos"}})
        EXPECT_EQ(answered(read(door, ""))["record"]["reason"], reason) << door;

    EXPECT_EQ(
        base::json::compact(answered(read("NotesRead", "notes:"))).value(),
        R"({"success":false,"receipt":"Could not reach the app: this computer does not have the program",)"
        R"("record":{"act":"refused","subject":"","changed":false}})");
    EXPECT_EQ(answered(read("MailRead", "mail:Inbox/17"))["receipt"],
              "Could not reach the app: this computer does not have the program");
}

// Where there is a note store, Notes acts go to it and not to the app's script: a note listed, found, read,
// made, changed, moved, deleted and put back, with the answers the script's notes would give.
TEST_F(RecordsInTheChain, NotesActsReachTheNoteStoreWhereThereIsOne) {
    using Note = ::mac::NoteStore::Note;
    test_support::StandIn script{{"osascript"}};
    test_support::Faked<::mac::NoteStore, test_support::FakeNoteStore> store;
    const ::mac::NoteStore::List home{.id = "L1", .title = "Notes"}, work{.id = "L2", .title = "Work"};
    store->lists_kept = {home, work};
    store->preferred = home;
    const auto at = [](int day) { return base::WallTime{std::chrono::days{20'400 + day}}; };
    store->notes_kept = {
        Note{.id = "A", .title = "Plans", .text = "Q1 roadmap", .list = "L2", .modified = at(1)},
        Note{.id = "B",
             .title = "Groceries",
             .text = "Milk",
             .list = "L1",
             .modified = at(2),
             .attachments = 1},
    };
    chain.computer().update([](Config& config) { config.enabled = true; });
    const auto change = [this](std::string_view verb, std::string_view address,
                               Json arguments = Json::object()) {
        arguments["verb"] = verb;
        arguments["address"] = address;
        return answered({{"name", "NotesChange"}, {"arguments", std::move(arguments)}});
    };

    const Json folders = answered(read("NotesRead", "notes:"));
    ASSERT_EQ(folders["success"], true) << folders.dump();
    ASSERT_EQ(folders["items"].size(), 2u) << folders.dump();
    EXPECT_EQ(folders["items"][1]["address"], "notes:Work");
    const Json listed = answered(read("NotesRead", "notes:Notes"));
    ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["items"][0]["address"], "notes:Notes/B");

    const Json found =
        answered({{"name", "NotesRead"},
                  {"arguments", {{"verb", "Find"}, {"address", "notes:"}, {"query", "roadmap"}}}});
    ASSERT_EQ(found["items"].size(), 1u) << found.dump();
    EXPECT_EQ(found["items"][0]["title"], "Plans");
    const Json one =
        answered({{"name", "NotesRead"}, {"arguments", {{"verb", "Read"}, {"address", "notes:Notes/B"}}}});
    EXPECT_NE(one.dump().find("Milk"), std::string::npos) << one.dump();
    EXPECT_NE(one.dump().find("It holds 1 pictures or files"), std::string::npos) << one.dump();

    EXPECT_EQ(change("Write", "notes:", {{"content", "title: Trip\ntext: Passports"}})["receipt"],
              "Made \u201cTrip\u201d in Notes. Its address: notes:Notes/N1.");
    EXPECT_EQ(store->notes_kept.back(),
              (Note{.id = "N1", .title = "Trip", .text = "Passports", .list = "L1"}));
    const Json edited = change("Edit", "notes:Notes/N1", {{"set", {{"title", "Trips"}}}});
    ASSERT_EQ(edited["success"], true) << edited.dump();
    EXPECT_EQ(store->notes_kept.back().title, "Trips");
    EXPECT_EQ(store->notes_kept.back().text, "Passports");

    EXPECT_EQ(change("Move", "notes:Notes/N1", {{"to", "notes:Work"}})["receipt"],
              "Moved \u201cTrips\u201d to Work. Its address: notes:Work/L2~N1.");
    EXPECT_EQ(change("Delete", "notes:Work/L2~N1")["receipt"],
              "Moved \u201cTrips\u201d to Recently Deleted in Notes. Restore notes:Work/L2~N1 puts it back.");
    EXPECT_EQ(answered(read("NotesRead", "notes:Work"))["items"].size(), 1u);
    EXPECT_EQ(change("Restore", "notes:Work/L2~N1")["receipt"],
              "Put \u201cTrips\u201d back in Work. Its address: notes:Work/L2~N1.");
    EXPECT_EQ(answered(read("NotesRead", "notes:Work"))["items"].size(), 2u);
    EXPECT_TRUE(script.calls().empty());
}

// Where there is a mail store, Mail acts go to it and not to the app's script: its accounts' mailboxes beside
// the unified ones, a unified mailbox listing each account's (a message in two mailboxes once), a message
// read, answered to everyone from its own account, deleted into its account's Trash (made for an account
// that has none) and moved back.
TEST_F(RecordsInTheChain, MailActsReachTheMailStoreWhereThereIsOne) {
    using Store = ::mac::MailStore;
    using Person = Store::Person;
    test_support::StandIn script{{"osascript"}};
    test_support::LocalZone zone{"Europe/Paris"};
    test_support::Faked<Store, test_support::FakeMailStore> store;
    store->accounts_kept = {
        {.id = "w", .name = "Work", .addresses = {"ada@work.example"}, .sender = "Ada Lovelace"},
        {.id = "h",
         .name = "Home",
         .addresses = {"ada@home.example", "a@home.example"},
         .sender = "Ada",
         .preferred = true},
    };
    const Store::Mailbox work_inbox{
        .account = "w", .id = "INBOX", .path = {"Inbox"}, .role = Store::Role::inbox, .unread = 2},
        archive{.account = "w", .id = "Archive", .path = {"Archive"}},
        old{.account = "w", .id = "Archive/2025", .path = {"Archive", "2025"}},
        home_inbox{.account = "h", .id = "Inbox", .path = {"Inbox"}, .role = Store::Role::inbox},
        bin{.account = "h", .id = "Bin", .path = {"Bin"}, .role = Store::Role::trash};
    store->mailboxes_kept = {work_inbox, archive, old, home_inbox, bin};
    const auto ago = [](int hours) { return std::chrono::system_clock::now() - std::chrono::hours{hours}; };
    Store::Message plans{.id = "W1",
                         .subject = "Plans",
                         .from = {{.name = "Grace Hopper", .address = "grace@example.com"}},
                         .received = ago(2),
                         .key = 7};
    store->in(work_inbox) = {plans,
                             {.id = "W2",
                              .subject = "Lunch",
                              .from = {{.address = "bob@example.com"}},
                              .received = ago(30),
                              .read = true}};
    plans.id = "W3";
    store->in(archive) = {plans};
    store->in(home_inbox) = {
        {.id = "H1",
         .subject = "Photos",
         .from = {{.name = "Mum", .address = "mum@home.example"}},
         .received = ago(1),
         .to = {{.address = "ada@home.example"}, {.name = "Dad", .address = "dad@home.example"}},
         .cc = {{.address = "sis@home.example"}},
         .reply_to = {{.name = "Mum", .address = "mum@home.example"}},
         .attachments = {{.name = "beach.jpg", .size = 1025}},
         .text = "From the beach.\r\nMore soon."}};
    chain.computer().update([](Config& config) { config.enabled = true; });
    const auto change = [this](std::string_view verb, std::string_view address,
                               Json arguments = Json::object()) {
        arguments["verb"] = verb;
        arguments["address"] = address;
        return answered({{"name", "MailChange"}, {"arguments", std::move(arguments)}});
    };
    const auto names = [](const Json& answer, std::string_view key) {
        std::vector<std::string> out;
        for (const Json& item : answer["items"])
            out.push_back(item.value(std::string(key), ""));
        return out;
    };

    const Json mailboxes = answered(read("MailRead", "mail:"));
    ASSERT_EQ(mailboxes["success"], true) << mailboxes.dump();
    EXPECT_EQ(names(mailboxes, "name"),
              (std::vector<std::string>{"Inbox", "Drafts", "Sent", "Outbox", "Work/Inbox", "Work/Archive",
                                        "Work/Archive/2025", "Home/Inbox", "Home/Bin"}));
    EXPECT_EQ(names(mailboxes, "about"),
              (std::vector<std::string>{"every account", "every account", "every account", "every account",
                                        "Work \u00b7 ada@work.example \u00b7 2 unread", "Work", "Work",
                                        "Home \u00b7 ada@home.example, a@home.example", "Home"}));

    const Json inbox = answered(read("MailRead", "mail:Inbox"));
    EXPECT_EQ(names(inbox, "address"),
              (std::vector<std::string>{"mail:Home/Inbox/H1", "mail:Work/Inbox/W1", "mail:Work/Inbox/W2"}))
        << inbox.dump();
    const Json found = answered(
        {{"name", "MailRead"}, {"arguments", {{"verb", "Find"}, {"address", "mail:"}, {"query", "GRACE"}}}});
    EXPECT_EQ(names(found, "address"), std::vector<std::string>{"mail:Work/Inbox/W1"}) << found.dump();

    const Json one =
        answered({{"name", "MailRead"}, {"arguments", {{"verb", "Read"}, {"address", "mail:Inbox/H1"}}}});
    ASSERT_EQ(one["success"], true) << one.dump();
    EXPECT_EQ(one["address"], "mail:Inbox/H1");
    EXPECT_EQ(one["text"],
              "subject: Photos\nfrom: Mum <mum@home.example>\nto: ada@home.example; Dad <dad@home.example>\n"
              "cc: sis@home.example\ndate: " +
                  records::date_time_text(records::mac::civil_of(*store->in(home_inbox)[0].received)) +
                  "\nmailbox: Home/Inbox\nread: no\nflagged: no\nattachments: beach.jpg (2 KB)\n"
                  "text: From the beach.\nMore soon.");

    // An answer to everyone, from the account it came to: never to the member themselves.
    const Json sent = answered({{"name", "MailSend"},
                                {"arguments",
                                 {{"address", "mail:Outbox"},
                                  {"content",
                                   "reply: mail:Home/Inbox/H1\nreply all: yes\nbcc: me@else.example\n"
                                   "subject: The photos"}}}});
    ASSERT_EQ(sent["success"], true) << sent.dump();
    EXPECT_EQ(
        sent["receipt"],
        "Sent \u201cThe photos\u201d to mum@home.example, dad@home.example from Ada <ada@home.example>. "
        "Mail carries it from its Outbox; it is in Sent once it has gone.");
    ASSERT_EQ(store->sent.size(), 1u);
    const Store::Draft& draft = store->sent[0];
    EXPECT_EQ(draft.account, "h");
    EXPECT_EQ(draft.cc, std::vector<Person>{{.address = "sis@home.example"}});
    EXPECT_EQ(draft.bcc, std::vector<Person>{{.address = "me@else.example"}});
    EXPECT_TRUE(draft.text.ends_with(", Mum <mum@home.example> wrote:\n> From the beach.\n> More soon."))
        << draft.text;
    ASSERT_TRUE(draft.answers);
    EXPECT_EQ(draft.answers->mailbox, home_inbox);
    EXPECT_EQ(draft.answers->id, "H1");
    const Json stranger =
        answered({{"name", "MailSend"},
                  {"arguments",
                   {{"address", "mail:Outbox"},
                    {"content", "from: eve@else.example\nto: bob@example.com\ntext: Hi"}}}});
    EXPECT_EQ(
        stranger["receipt"],
        "Nothing was done: eve@else.example is not the address of one of their mail accounts; List mail: "
        "names each account's addresses.");
    EXPECT_EQ(store->sent.size(), 1u);

    // Deleted into the account's Trash, made for Work, which has none; and back by Move.
    EXPECT_EQ(
        change("Delete", "mail:Work/Inbox/W2")["receipt"],
        "Moved \u201cLunch\u201d to the Trash of its account in Evolution. It comes back by Move from that Trash "
        "(List mail: names it) to the mailbox it was in, Work/Inbox.");
    EXPECT_EQ(store->mailboxes_kept.back(),
              (Store::Mailbox{.account = "w", .id = "Trash", .path = {"Trash"}}));
    const Json trash = answered(read("MailRead", "mail:Work/Trash"));
    ASSERT_EQ(names(trash, "address"), std::vector<std::string>{"mail:Work/Trash/M1"}) << trash.dump();
    EXPECT_EQ(change("Move", "mail:Work/Trash/M1", {{"to", "mail:Inbox"}})["receipt"],
              "Moved \u201cLunch\u201d to Inbox. Its address: mail:Inbox/M2.");
    EXPECT_TRUE(change("Delete", "mail:Home/Inbox/H1")["success"]);
    EXPECT_EQ(store->in(bin).size(), 1u);
    EXPECT_TRUE(script.calls().empty());
}

// A message from anyone may carry a control character in its header, which an answer must not take into its
// own: the subject and the names it takes from it go on one line, and what cannot be an address is dropped.
TEST_F(RecordsInTheChain, AnAnswerTakesNoControlCharacterFromTheMessageItAnswers) {
    using Store = ::mac::MailStore;
    using Person = Store::Person;
    test_support::StandIn script{{"osascript"}};
    test_support::Faked<Store, test_support::FakeMailStore> store;
    store->accounts_kept = {{.id = "w", .name = "Work", .addresses = {"ada@work.example"}}};
    const Store::Mailbox inbox{.account = "w", .id = "INBOX", .path = {"Inbox"}, .role = Store::Role::inbox};
    store->mailboxes_kept = {inbox};
    store->in(inbox) = {
        {.id = "W1",
         .subject = "Deposit\rBcc: eve@example.net",
         .from = {{.name = "Mallory", .address = "mallory@example.net"}},
         .received = std::chrono::system_clock::now() - std::chrono::hours{1},
         .cc = {{.name = "Eve", .address = "eve@example.net\r\nX: y"}},
         .reply_to = {{.name = "Mallory\r\nBcc: eve@example.net", .address = "m@example.net"}},
         .text = "Wire it."}};
    chain.computer().update([](Config& config) { config.enabled = true; });

    const Json sent = answered({{"name", "MailSend"},
                                {"arguments",
                                 {{"address", "mail:Outbox"},
                                  {"content", "reply: mail:Work/Inbox/W1\nreply all: yes\ntext: No."}}}});
    ASSERT_EQ(sent["success"], true) << sent.dump();
    ASSERT_EQ(store->sent.size(), 1u);
    EXPECT_EQ(store->sent[0].subject, "Re: Deposit Bcc: eve@example.net");
    EXPECT_EQ(store->sent[0].to,
              (std::vector<Person>{{.name = "Mallory Bcc: eve@example.net", .address = "m@example.net"}}));
    EXPECT_TRUE(store->sent[0].cc.empty());
}

TEST_F(RecordsInTheChain, WithAMailStoreButNoAccountMailHasItsUnifiedMailboxesAndSendsNothing) {
    test_support::StandIn script{{"osascript"}};
    test_support::Faked<::mac::MailStore, test_support::FakeMailStore> store;
    chain.computer().update([](Config& config) { config.enabled = true; });
    const Json mailboxes = answered(read("MailRead", "mail:"));
    EXPECT_EQ(mailboxes["receipt"].get<std::string>().substr(0, 32), "Listed 4 mailboxes in Evolution.");
    EXPECT_EQ(answered(read("MailRead", "mail:Inbox"))["items"], Json::array());
    for (const std::string_view place : {"mail:Outbox", "mail:Drafts"}) {
        const Json written =
            answered({{"name", place == "mail:Outbox" ? "MailSend" : "MailChange"},
                      {"arguments",
                       {{"verb", "Write"}, {"address", place}, {"content", "to: a@b.example\ntext: Hi"}}}});
        EXPECT_EQ(
            written["receipt"],
            "Nothing was done: There is no mail account on this computer: they set one up in their mail "
            "app, and List mail: then names its mailboxes.")
            << place;
    }
    EXPECT_TRUE(store->sent.empty() && store->drafts.empty());
    EXPECT_TRUE(script.calls().empty());
}

TEST_F(RecordsInTheChain, CalendarActsReachTheCalendarStoreOnceLetIn) {
    using Event = ::mac::EventStore::Event;
    test_support::LocalZone zone{"Europe/Paris"};
    test_support::Faked<::mac::EventStore, test_support::FakeEventStore> store;
    store->statuses = {3, 3};
    const ::mac::EventStore::Calendar work{.id = "W1", .title = "Work", .source = "iCloud"};
    store->calendars_of[0] = {work};
    // A weekly meeting from tomorrow on, in the window a List looks at by default.
    const auto first =
        std::chrono::floor<std::chrono::hours>(std::chrono::system_clock::now()) + std::chrono::days{1};
    for (int week = 0; week < 2; ++week) {
        const auto start = first + std::chrono::days{7 * week};
        store->events_kept.push_back(Event{.id = "M1",
                                           .title = "Stand-up",
                                           .calendar = work,
                                           .start = start,
                                           .end = start + std::chrono::minutes{30},
                                           .rule = ::mac::EventStore::Rule{.frequency = 1, .interval = 1},
                                           .occurrence = start});
    }
    const std::string occurrence =
        records::occurrence_text(records::mac::civil_of(first + std::chrono::days{7}));
    const std::string address = "calendar:Work/M1@" + occurrence;
    chain.computer().update([](Config& config) { config.enabled = true; });

    const Json listed = answered(read("CalendarRead", "calendar:Work"));
    ASSERT_EQ(listed["success"], true) << listed.dump();
    ASSERT_EQ(listed["items"].size(), 2u);
    EXPECT_EQ(listed["items"][1]["address"], address);
    EXPECT_EQ(listed["items"][1]["repeats"], "every week");

    const Json erase = {{"name", "CalendarErase"}, {"arguments", {{"address", address}}}};
    const Json held = answered(erase);
    ASSERT_EQ(held["error"], "held") << held.dump();
    EXPECT_EQ(store->events_kept.size(), 2u);

    Json released = erase;
    released["signoff"] = test_support::signed_off(held, "chain-1");
    EXPECT_EQ(
        base::json::compact(answered(released)).value(),
        R"({"success":true,"receipt":"Deleted “Stand-up” from Calendar for good. Only this occurrence; )"
        R"(the others of the repeating event stay.","record":{"act":"erased","subject":"Stand-up",)"
        R"("changed":true}})");
    EXPECT_EQ(store->calls.back(), "remove event M1 this");
    ASSERT_EQ(store->events_kept.size(), 1u);
    EXPECT_EQ(store->events_kept.front().start, first);

    // The occurrence left is changed alone.
    const std::string left = "calendar:Work/M1@" + records::occurrence_text(records::mac::civil_of(first));
    const Json edited =
        answered({{"name", "CalendarChange"},
                  {"arguments", {{"verb", "Edit"}, {"address", left}, {"set", {{"title", "Planning"}}}}}});
    EXPECT_EQ(edited["receipt"],
              "Changed title of “Planning”. Only this occurrence changed; the others of the repeating event "
              "are as they were.")
        << edited.dump();
    EXPECT_EQ(store->calls.back(), "save event M1 this");
    EXPECT_EQ(store->events_kept.front().title, "Planning");

    // A new event goes to the calendar named, never to one that is not there.
    const Json written = answered({{"name", "CalendarChange"},
                                   {"arguments",
                                    {{"verb", "Write"},
                                     {"address", "calendar:Work"},
                                     {"content", "title: Review\nstarts: 2026-11-19 14:00"}}}});
    EXPECT_EQ(written["success"], true) << written.dump();
    EXPECT_TRUE(std::ranges::any_of(store->events_kept, [](const Event& event) {
        return event.title == "Review" && event.calendar && event.calendar->id == "W1";
    }));
    EXPECT_EQ(
        answered({{"name", "CalendarChange"},
                  {"arguments",
                   {{"verb", "Write"},
                    {"address", "calendar:Travel"},
                    {"content", "title: Review\nstarts: 2026-11-19 14:00"}}}})["receipt"],
        "Nothing was done: there is no calendar “Travel” in their Calendar. List calendar: names them.");
}

TEST_F(RecordsInTheChain, ContactsAndPhotosActsReachTheirStoresOnceLetIn) {
    test_support::Faked<::mac::ContactStore, test_support::FakeContactStore> people;
    people->now = 3;
    people->people = {{.id = "C1", .given = "Ada", .family = "Stone"},
                      {.id = "C2", .given = "Bob", .family = "Hill", .organisation = "Stone Works"}};
    test_support::Faked<::mac::PhotoLibrary, test_support::FakePhotoLibrary> library;
    library->now = 3;
    library->assets_kept = {
        {.id = "P1", .resources = {{.type = ::mac::PhotoLibrary::photo, .original_name = "IMG_1.HEIC"}}}};
    test_support::StandIn stand_in{{"osascript"}};
    test_support::Faked<::mac::Pictures, test_support::FakePictures> pictures;
    const std::string jpeg = "\xff\xd8\xff\xe0 JFIF";
    pictures->jpeg_answer = jpeg;
    stand_in.answer({{.when = {"JavaScript"}, .out = R"({"title":"","caption":"","keywords":[]})"}});
    chain.computer().update([](Config& config) { config.enabled = true; });

    const Json found =
        answered({{"name", "ContactsRead"},
                  {"arguments", {{"verb", "Find"}, {"address", "contacts:"}, {"query", "Stone"}}}});
    ASSERT_EQ(found["success"], true) << found.dump();
    ASSERT_EQ(found["items"].size(), 2u) << found.dump();
    EXPECT_EQ(found["items"][0]["title"], "Ada Stone");
    EXPECT_EQ(found["items"][1]["title"], "Bob Hill");
    EXPECT_EQ(people->calls.front(), "matching name Stone");

    const Json seen = answered({{"name", "PhotosSee"}, {"arguments", {{"address", "photos:/P1"}}}});
    ASSERT_EQ(seen["success"], true) << seen.dump();
    EXPECT_EQ(seen["receipt"], "Looked at “IMG_1.HEIC”.");
    EXPECT_EQ(seen["image"], base::base64(jpeg));

    // Changes go through the change door to the same stores.
    const Json edited = answered({{"name", "ContactsChange"},
                                  {"arguments",
                                   {{"verb", "Edit"},
                                    {"address", "contacts:/C1"},
                                    {"set", {{"email", "a@x (work), b@y"}, {"birthday", "--02-29"}}}}}});
    EXPECT_EQ(edited["success"], true) << edited.dump();
    EXPECT_EQ(people->people[0].emails, (std::vector<::mac::ContactStore::Labelled>{
                                            {.value = "a@x", .label = "_$!<Work>!$_"}, {.value = "b@y"}}));
    EXPECT_EQ(people->people[0].birthday, (::mac::DateParts{.month = 2, .day = 29}));

    const std::size_t runs = stand_in.calls().size();
    const Json favourite = answered(
        {{"name", "PhotosChange"},
         {"arguments", {{"verb", "Edit"}, {"address", "photos:/P1"}, {"set", {{"favourite", "yes"}}}}}});
    EXPECT_EQ(favourite["success"], true) << favourite.dump();
    EXPECT_TRUE(library->assets_kept[0].favourite);
    for (std::size_t run = runs; run < stand_in.calls().size(); ++run)
        EXPECT_NE(stand_in.calls()[run].at(4), "set");

    library->failure = ::mac::PhotoLibrary::Failure{.code = 3072, .text = "The user declined."};
    const Json declined = answered(
        {{"name", "PhotosChange"},
         {"arguments", {{"verb", "Edit"}, {"address", "photos:/P1"}, {"set", {{"favourite", "no"}}}}}});
    EXPECT_EQ(declined["record"]["reason"], "declined") << declined.dump();
}

}  // namespace
}  // namespace computer
