#include "computer/records/read.hpp"

#include <gtest/gtest.h>

#include <string>

#include "computer/acts/answers.hpp"
#include "support/fake_records.hpp"

namespace computer::records {
namespace {

using base::Json;

class ReadingRecords : public ::testing::Test {
protected:
    ReadingRecords() {
        records.shelves_in(Place::Calendar) = {
            {.name = "Work", .id = "c1", .about = "iCloud"},
            {.name = "Holidays", .id = "c2", .writable = false},
            {.name = "Home", .id = "c3"},
        };
        records.items_in(Place::Calendar) = {
            {.id = "E1",
             .title = "Standup",
             .shelf = "Work",
             .fields = {{"title", "Standup"},
                        {"calendar", "Work"},
                        {"starts", "2026-11-18 10:00"},
                        {"ends", "2026-11-18 10:15"},
                        {"all-day", "no"},
                        {"repeats", "every day"}},
             .occurrence = "2026-11-18T10:00"},
        };
        records.shelves_in(Place::Mail) = {{.name = "Inbox"}, {.name = "Work/Inbox", .about = "Work"}};
        records.items_in(Place::Mail) = {
            {.id = "M9",
             .title = "Invoice",
             .shelf = "Work/Inbox",
             .fields = {{"subject", "Invoice"},
                        {"from", "ana@example.com"},
                        {"read", "no"},
                        {"attachments", "a.pdf"}}},
        };
        records.shelves_in(Place::Notes) = {{.name = "Notes"}};
        records.items_in(Place::Notes) = {
            {.id = "N1",
             .title = "Plans",
             .shelf = "Notes",
             .fields = {{"title", "Plans"}, {"text", "Two pictures"}},
             .remark = "It holds 2 pictures or files, which are not read."},
        };
    }

    Json answer(Place kind, std::string_view verb, std::string_view address, Json arguments = Json::object(),
                Access access = Access::Full) {
        auto got = read(records, kind, verb, address, arguments, access);
        EXPECT_TRUE(got.has_value()) << address << ": " << got.error();
        return got ? *got : Json();
    }
    std::string refusal(Place kind, std::string_view verb, std::string_view address,
                        Json arguments = Json::object()) {
        auto got = read(records, kind, verb, address, arguments, Access::Full);
        EXPECT_FALSE(got.has_value()) << address;
        return got ? std::string() : acts::plain(got.error()).text;
    }
    static std::string text(const Json& json) { return base::json::compact(json).value(); }
    // The `items` calls the fake was asked, without the others.
    std::vector<std::string> items_calls() const {
        std::vector<std::string> out;
        for (const auto& call : records.calls)
            if (call.starts_with("items ")) out.push_back(call);
        return out;
    }

    test_support::FakeRecords records;
};

TEST_F(ReadingRecords, ListsTheShelvesOfAKind) {
    EXPECT_EQ(text(answer(Place::Calendar, "List", "calendar:")),
              R"({"success":true,"items":[{"name":"Work","address":"calendar:Work","about":"iCloud"},)"
              R"({"name":"Holidays","address":"calendar:Holidays","read_only":true},)"
              R"({"name":"Home","address":"calendar:Home"}],"receipt":"Listed 3 calendars in Calendar.",)"
              R"("record":{"act":"read","subject":"Calendar","changed":false}})");
    records.shelves_in(Place::Calendar).resize(1);
    EXPECT_EQ(answer(Place::Calendar, "List", "calendar:")["receipt"], "Listed 1 calendar in Calendar.");

    EXPECT_EQ(
        answer(Place::Mail, "List", "mail:")["receipt"],
        "Listed 2 mailboxes in Evolution. The newest of every account is List mail:Inbox; a mailbox's own, List "
        "mail:Account/Mailbox — the last 14 days unless `since` and `until` say. A message is written at "
        "mail:Drafts and sent at mail:Outbox.");
    EXPECT_EQ(
        answer(Place::Contacts, "List", "contacts:")["receipt"],
        "Listed 0 groups in Contacts. Everyone in their contacts is found by Find under contacts:, a group's "
        "people by List contacts:Group.");
}

TEST_F(ReadingRecords, ListsAShelfUpToAHundred) {
    records.shelves_in(Place::Contacts) = {{.name = "Family"}};
    for (int i = 0; i < 150; ++i)
        records.items_in(Place::Contacts)
            .push_back(
                {.id = fmt::format("P{}", i),
                 .title = fmt::format("Person {}", i),
                 .shelf = "Family",
                 .fields = {
                     {"name", "x"}, {"phone", "+1 555"}, {"organisation", "Acme"}, {"groups", "Family"}}});
    const Json listed = answer(Place::Contacts, "List", "contacts:family");
    EXPECT_EQ(listed["items"].size(), 100u);
    EXPECT_EQ(
        text(listed["items"][0]),
        R"({"address":"contacts:Family/P0","title":"Person 0","organisation":"Acme","phone":"+1 555"})");
    EXPECT_EQ(listed["receipt"], "Listed 100 people in Family.");
    EXPECT_EQ(listed["note"],
              "There are more than 100; these are the first. Find narrows them by their words.");
    EXPECT_EQ(items_calls(), std::vector<std::string>{"items Contacts Family [] '' 101"});

    records.items_in(Place::Contacts).resize(1);
    EXPECT_EQ(text(answer(Place::Contacts, "List", "contacts:Family")),
              R"({"success":true,"items":[{"address":"contacts:Family/P0","title":"Person 0",)"
              R"("organisation":"Acme","phone":"+1 555"}],"receipt":"Listed 1 person in Family.",)"
              R"("record":{"act":"read","subject":"Family","changed":false}})");
}

TEST_F(ReadingRecords, ListsACalendarOverItsWindow) {
    EXPECT_EQ(
        text(answer(Place::Calendar, "List", "calendar:Work")),
        R"({"success":true,"items":[{"address":"calendar:Work/E1@2026-11-18T10:00","title":"Standup",)"
        R"("starts":"2026-11-18 10:00","ends":"2026-11-18 10:15","all-day":"no","repeats":"every day"}],)"
        R"("receipt":"Listed 1 event in Work, 2026-11-18 to 2026-12-02.",)"
        R"("record":{"act":"read","subject":"Work","changed":false}})");
    EXPECT_EQ(items_calls(),
              std::vector<std::string>{"items Calendar Work [2026-11-18 00:00 to 2026-12-02 23:59] '' 101"});

    std::vector<Item> many(101, records.items_in(Place::Calendar).front());
    records.items_in(Place::Calendar) = many;
    EXPECT_EQ(answer(Place::Calendar, "List", "calendar:Work")["note"],
              "There are more than 100: narrow `since` and `until`.");
}

TEST_F(ReadingRecords, AMailboxWhoseNameHoldsASlashIsFoundAsAShelf) {
    const Json listed = answer(Place::Mail, "List", "mail:Work/Inbox");
    EXPECT_EQ(
        text(listed),
        R"({"success":true,"items":[{"address":"mail:Work/Inbox/M9","title":"Invoice",)"
        R"("from":"ana@example.com","read":"no"}],"receipt":"Listed 1 message in Work/Inbox, )"
        R"(2026-11-04 to 2026-11-18.","record":{"act":"read","subject":"Work/Inbox","changed":false}})");
    EXPECT_EQ(records.calls, (std::vector<std::string>{
                                 "item Evolution Work Inbox", "shelves Evolution", "now", "shelves Evolution",
                                 "items Evolution Work/Inbox [2026-11-04 00:00 to 2026-11-18 23:59] '' 101"}));
}

TEST_F(ReadingRecords, ReadsOneRecordWithWhatCanBeDoneToIt) {
    EXPECT_EQ(
        text(answer(Place::Mail, "Read", "mail:Work/Inbox/M9")),
        R"({"success":true,"address":"mail:Work/Inbox/M9","text":"subject: Invoice\nfrom: ana@example.com\n)"
        R"(read: no\nattachments: a.pdf","receipt":"Read Invoice.","record":{"act":"read","subject":)"
        R"("Invoice","changed":false},"note":"Edit it with `set`: read, flagged. Move it to file it; Delete )"
        R"(puts it in its account's Trash. Answer it with Write at mail:Drafts or mail:Outbox and `reply: )"
        R"(mail:Work/Inbox/M9`; Copy it to a folder on their computer for its attachments."})");
    EXPECT_EQ(answer(Place::Notes, "Read", "notes:Notes/N1")["note"],
              "Edit it with `set`: title, text. It holds 2 pictures or files, which are not read.");
    // Any verb but Find reads.
    EXPECT_EQ(answer(Place::Calendar, "", "calendar:Work/E1@2026-11-18T10:00")["note"],
              "Edit it with `set`: title, starts, ends, all-day, location, url, notes.");
    EXPECT_EQ(answer(Place::Calendar, "Edit", "calendar:Work/E1")["address"],
              "calendar:Work/E1@2026-11-18T10:00");
}

TEST_F(ReadingRecords, PrintsAtMostSixtyThousandBytesOnACharacterBoundary) {
    // 15 bytes of names and 59,981 letters: the second "€" would end past the 60,000th byte.
    const std::string long_text = std::string(59'981, 'a') + "€€€";
    const std::string text = printed(Place::Notes, {{"text", long_text}, {"title", "T"}});
    EXPECT_EQ(text, "title: T\ntext: " + std::string(59'981, 'a') + "€");
    EXPECT_EQ(text.size(), 59'999u);
    EXPECT_EQ(
        printed(Place::Notes, {{"folder", ""}, {"title", "first"}, {"title", "second"}, {"shelf", "x"}}),
        "title: first");
}

TEST_F(ReadingRecords, FindsByWordsWithinTheKindsWindow) {
    const struct {
        Place kind;
        std::string address;
        Json arguments;
        std::string call;
    } cases[] = {
        {Place::Calendar,
         "calendar:",
         {{"query", "stand"}},
         "items Calendar - [2025-11-18 00:00 to 2027-11-18 23:59] 'stand' 25"},
        {Place::Calendar,
         "calendar:work",
         {{"query", "stand"}, {"limit", 0}},
         "items Calendar Work [2025-11-18 00:00 to 2027-11-18 23:59] 'stand' 1"},
        {Place::Mail,
         "mail:",
         {{"query", " invoice "}, {"limit", 80}},
         "items Evolution - [2026-08-20 00:00 to 2026-11-18 23:59] 'invoice' 50"},
        {Place::Mail,
         "mail:",
         {{"query", "x"}, {"since", "2026-11-01"}, {"limit", -3}},
         "items Evolution - [2026-11-01 00:00 to 2026-11-18 23:59] 'x' 25"},
        {Place::Mail,
         "mail:",
         {{"query", "x"}, {"until", nullptr}, {"limit", "7"}},
         "items Evolution - [2026-11-04 00:00 to 2026-11-18 23:59] 'x' 25"},
        {Place::Notes, "notes:", {{"query", "plans"}, {"limit", 2.5}}, "items Notes - [] 'plans' 25"},
    };
    for (const auto& c : cases) {
        records.calls.clear();
        answer(c.kind, "Find", c.address, c.arguments);
        EXPECT_EQ(items_calls(), std::vector<std::string>{c.call}) << c.arguments.dump();
    }

    EXPECT_EQ(
        text(answer(Place::Calendar, "Find", "calendar:Work", {{"query", "STAND"}})),
        R"({"success":true,"items":[{"address":"calendar:Work/E1@2026-11-18T10:00","title":"Standup",)"
        R"("starts":"2026-11-18 10:00","ends":"2026-11-18 10:15","all-day":"no","repeats":"every day"}],)"
        R"("receipt":"Found 1 events for “STAND” in Work in the year before and after today.",)"
        R"("record":{"act":"read","subject":"“STAND”","changed":false}})");
    EXPECT_EQ(answer(Place::Mail, "Find", "mail:", {{"query", "invoice"}})["receipt"],
              "Found 1 messages for “invoice”, received 2026-08-20 to 2026-11-18, by sender or subject.");
    EXPECT_EQ(answer(Place::Notes, "Find", "notes:Notes", {{"query", "holiday"}})["receipt"],
              "Found 0 notes for “holiday” in Notes.");
}

TEST_F(ReadingRecords, RefusesWhatItCannotRead) {
    const struct {
        Place kind;
        std::string verb, address;
        Json arguments;
        std::string refusal;
        // Input that does not read: refused before the store is asked anything.
        bool unread;
    } cases[] = {
        {Place::Calendar, "List", "", {}, "Nothing was done:  is not at calendar:.", true},
        {Place::Calendar, "Find", "", {{"query", "x"}}, "Nothing was done:  is not at calendar:.", true},
        {Place::Calendar,
         "Find",
         "calendar:",
         {{"query", "  "}},
         "Nothing was found: Find takes the words to look for (`query`).",
         true},
        {Place::Mail,
         "Find",
         "mail:Inbox",
         {{"query", "x"}, {"since", "soon"}},
         "Nothing was listed: `since` is a date, as 2026-11-18 or 2026-11-18T10:00.",
         true},
        {Place::Calendar,
         "List",
         "calendar:Work",
         {{"until", "2026-01-01"}, {"since", "2026-02-01"}},
         "Nothing was listed: `until` comes after `since`.",
         true},
        {Place::Photos,
         "List",
         "photos:",
         {{"until", "31/12"}},
         "Nothing was listed: `until` is a date, as 2026-11-18 or 2026-11-18T10:00.",
         true},
        {Place::Calendar,
         "List",
         "calendar:Nowhere",
         {},
         "Nothing was done: there is no calendar “Nowhere” in their Calendar. List calendar: names them.",
         false},
        {Place::Calendar,
         "Read",
         " calendar:Work/E404 ",
         {},
         "Nothing was done: no event is at calendar:Work/E404 — it was removed, or the address is not one a "
         "List "
         "gave. List its calendar again.",
         false},
        {Place::Calendar,
         "Find",
         "calendar:Work/E1",
         {{"query", "x"}},
         "Nothing was found: Find looks under calendar: or calendar:Name.",
         false},
        {Place::Mail,
         "Find",
         "mail:Gone",
         {{"query", "x"}},
         "Nothing was done: there is no mailbox “Gone” in their Evolution. List mail: names them.",
         false},
    };
    for (const auto& c : cases) {
        records.calls.clear();
        EXPECT_EQ(refusal(c.kind, c.verb, c.address, c.arguments), c.refusal) << c.address;
        EXPECT_TRUE(items_calls().empty()) << c.address;
        if (c.unread) {
            EXPECT_TRUE(std::ranges::all_of(records.calls, [](const std::string& call) {
                return call == "now";
            })) << c.address;
        }
    }
    // Every refusal of the front carries `no_means`; a store's text is passed on as it is.
    EXPECT_EQ(
        acts::plain(read(records, Place::Calendar, "List", "calendar:Nowhere", {}, Access::Full).error())
            .code,
        "no_means");
    records.errors["shelves"] =
        "\x1f"
        "calendars\x1f"
        "The store is closed.";
    EXPECT_EQ(read(records, Place::Calendar, "List", "calendar:", {}, Access::Full).error(),
              "\x1f"
              "calendars\x1f"
              "The store is closed.");
}

TEST_F(ReadingRecords, ALimitedLibrarySaysSoInEveryAnswer) {
    records.shelves_in(Place::Photos) = {{.name = "Trips"}};
    records.items_in(Place::Photos) = {
        {.id = "A/1",
         .title = "IMG_1.HEIC",
         .shelf = "Trips",
         .fields = {{"file", "IMG_1.HEIC"}, {"kind", "photo"}, {"taken", "2026-11-01 09:00"}}}};
    const std::string limited =
        "Only the photos they picked for wenlox are there; the rest is theirs to share, in System Settings › "
        "Privacy & Security › Photos.";
    EXPECT_EQ(answer(Place::Photos, "List", "photos:", {}, Access::Limited)["note"], limited);
    EXPECT_EQ(answer(Place::Photos, "Read", "photos:Trips/A~1", {}, Access::Limited)["note"],
              "Edit it with `set`: favourite, title, caption, keywords. " + limited);
    EXPECT_FALSE(answer(Place::Photos, "List", "photos:").contains("note"));

    // The library by when each was taken.
    records.calls.clear();
    EXPECT_EQ(
        text(answer(Place::Photos, "List", "photos:", {{"since", "2026-11-01"}})),
        R"({"success":true,"items":[{"address":"photos:/A~1","title":"IMG_1.HEIC","taken":)"
        R"("2026-11-01 09:00","kind":"photo"}],"receipt":"Listed 1 photo in their library, 2026-11-01 to )"
        R"(2026-11-18.","record":{"act":"read","subject":"Photos","changed":false}})");
    EXPECT_EQ(items_calls(),
              std::vector<std::string>{"items Photos - [2026-11-01 00:00 to 2026-11-18 23:59] '' 101"});
}

TEST(Left, TellsOfTheInvitedOnlyForEvents) {
    const struct {
        Place kind;
        std::uint64_t invited;
        std::string receipt;
        bool left;
    } cases[] = {
        {Place::Calendar, 0, "Done.", false},
        {Place::Calendar, 1, "Done. The other person invited is told by the calendar's own server.", true},
        {Place::Calendar, 3, "Done. Everyone invited is told by the calendar's own server.", true},
        {Place::Reminders, 2, "Done.", false},
    };
    for (const auto& c : cases) {
        Json record = acts::record("erased", "x", true);
        std::string receipt = "Done.";
        left(c.kind, c.invited, record, receipt);
        EXPECT_EQ(receipt, c.receipt);
        EXPECT_EQ(record.contains("left"), c.left);
    }
}

}  // namespace
}  // namespace computer::records
