#include "computer/records/fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "computer/acts/answers.hpp"

namespace computer::records {
namespace {

using base::Json;

// A refusal's text without its frame, after checking that the frame is `no_means`.
std::string refused(const std::expected<Fields, std::string>& got) {
    EXPECT_FALSE(got.has_value());
    if (got) return {};
    const auto plain = acts::plain(got.error());
    EXPECT_EQ(plain.code, "no_means") << plain.text;
    return plain.text;
}

Fields fields(const std::expected<Fields, std::string>& got) {
    EXPECT_TRUE(got.has_value()) << got.error();
    return got.value_or(Fields{});
}

// A date is on the Mac's own clock there, and on this computer's here.
TEST(FieldWords, TheMacsWordsStandBesideThisComputers) {
    EXPECT_EQ(kADates,
              (base::Worded{.on_mac = "a date, as 2026-11-18 or 2026-11-18 10:00 on the Mac's own clock",
                            .on_linux = "a date, as 2026-11-18 or 2026-11-18 10:00 on this computer's "
                                        "own clock"}));
}

TEST(FieldNames, KnowTheKindsNamesAndTheOtherNamesItTakes) {
    struct Case {
        Place kind;
        std::string_view written;
        std::optional<std::string_view> names;
    };
    const Case cases[] = {
        {Place::Contacts, "Job_Title", "job title"},
        {Place::Contacts, " Company ", "organisation"},
        {Place::Contacts, "first name", "given"},
        {Place::Calendar, "start", "starts"},
        {Place::Calendar, "All_Day", "all-day"},
        {Place::Calendar, "organizer", "organiser"},
        {Place::Mail, "Unread", "read"},
        {Place::Mail, "attachments", "attach"},
        {Place::Mail, "In_Reply_To", "reply"},
        {Place::Mail, "reply all", "reply all"},
        {Place::Notes, "Body", "text"},
        {Place::Photos, "favorite", "favourite"},
        // An alias of another kind is not applied, and the name as written is no field.
        {Place::Calendar, "body", std::nullopt},
        {Place::Photos, "file", "file"},
        {Place::Notes, "sender", std::nullopt},
        {Place::Calendar, "colour", std::nullopt},
        {Place::Contacts, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(known(c.kind, c.written), c.names) << c.written;
}

TEST(FieldNames, AFieldTheKindLacksIsRefusedWithWhatItTakes) {
    EXPECT_EQ(
        acts::plain(unknown(Place::Calendar, "Colour")).text,
        "Nothing was done: an event has no field \u201cColour\u201d. It takes title, starts, ends, all-day, "
        "location, url, notes.");
    EXPECT_EQ(
        acts::plain(unknown(Place::Mail, "Size")).text,
        "Nothing was done: a message has no field \u201cSize\u201d. It takes from, to, cc, bcc, subject, "
        "reply, reply all, forward, attach, text written, and read, flagged by an Edit.");
    EXPECT_EQ(acts::plain(unknown(Place::Photos, "x")).code, "no_means");
}

TEST(FieldsOfSet, EveryValueBecomesText) {
    EXPECT_EQ(fields(fields_of_set(Place::Mail, Json{{"Unread", true}, {"flag", false}})),
              (Fields{{"read", "yes"}, {"flagged", "no"}}));
    EXPECT_EQ(
        fields(fields_of_set(Place::Photos, Json{{"keywords", Json::array({"a", 1, Json{{"k", "v"}}})},
                                                 {"caption", 2.5},
                                                 {"title", Json{{"x", Json::array({1, "y"})}}}})),
        (Fields{{"keywords", "a; 1; {\"k\":\"v\"}"}, {"caption", "2.5"}, {"title", "{\"x\":[1,\"y\"]}"}}));
    // Null clears; a name given twice stays twice until the checks keep the last.
    EXPECT_EQ(
        fields(fields_of_set(Place::Calendar, Json{{"notes", nullptr}, {"Title", "a"}, {"title", "b"}})),
        (Fields{{"notes", ""}, {"title", "a"}, {"title", "b"}}));
    EXPECT_EQ(
        refused(fields_of_set(Place::Calendar, Json{{"title", "a"}, {"Body", "b"}})),
        "Nothing was done: an event has no field \u201cBody\u201d. It takes title, starts, ends, all-day, "
        "location, url, notes.");
}

TEST(FieldsOfContent, ReadsOneFieldALineAndTheLongFieldToTheEnd) {
    struct Case {
        Place kind;
        std::string_view content;
        Fields read;
    };
    const Case cases[] = {
        {Place::Calendar,
         "title: Lunch with\n  Ana and Bo\nlocation: Caf\u00e9",
         {{"title", "Lunch with Ana and Bo"}, {"location", "Caf\u00e9"}}},
        {Place::Calendar,
         "title: Plan\r\nnotes: first\r\n\r\n    indented: kept\r\nhttps://example.com/a\n\n\n",
         {{"title", "Plan"}, {"notes", "first\n\n    indented: kept\nhttps://example.com/a"}}},
        {Place::Calendar, "\n\nurl: https://example.com/a:b\n", {{"url", "https://example.com/a:b"}}},
        {Place::Reminders, "title: a\ntitle: b", {{"title", "a"}, {"title", "b"}}},
        {Place::Mail,
         "to: ana@example.com\nattach: ~/a.pdf\ntext: Hi\nattach: this line is text",
         {{"to", "ana@example.com"}, {"attach", "~/a.pdf"}, {"text", "Hi\nattach: this line is text"}}},
        {Place::Notes, "", {}},
        {Place::Contacts, "given: Ana\n\n", {{"given", "Ana"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fields(fields_of(c.kind, c.content)), c.read) << c.content;
}

TEST(FieldsOfContent, RefusesWhatItCannotRead) {
    struct Case {
        Place kind;
        std::string_view content;
        std::string_view refusal;
    };
    const Case cases[] = {
        {Place::Calendar, "  Lunch with Ana  \ntitle: x",
         "Nothing was done: an event has no field \u201cLunch with Ana\u201d. It takes title, starts, ends, "
         "all-day, location, url, notes."},
        // Outside the long field a web address is read as a name up to its colon.
        {Place::Calendar, "title: Plan\nhttps://example.com",
         "Nothing was done: an event has no field \u201chttps\u201d. It takes title, starts, ends, all-day, "
         "location, url, notes."},
        {Place::Mail, "subject: Hi\ntext: Hello\nFiles: ~/a.pdf",
         "Nothing was written: `attach` came after `text`, and `text` takes every line after it \u2014 say "
         "`attach` before `text`."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refused(fields_of(c.kind, c.content)), c.refusal) << c.content;
}

TEST(CheckedFields, WritesEachValueInItsNormalForm) {
    struct Case {
        Place kind;
        std::string_view name;
        std::string_view value;
        std::string_view normal;
    };
    const Case cases[] = {
        {Place::Calendar, "starts", "2026-11-18T10:00", "2026-11-18 10:00"},
        {Place::Calendar, "starts", "2026-11-18 10:00:59", "2026-11-18 10:00"},
        {Place::Calendar, "starts", "2026-11-18T10:00:00+01:00", "2026-11-18 10:00"},
        {Place::Calendar, "starts", " 2026-11-18 9:05 ", "2026-11-18 09:05"},
        {Place::Calendar, "starts", "2026-11-18", "2026-11-18"},
        {Place::Reminders, "due", "", ""},
        {Place::Reminders, "due", "2026-11-18T17:00", "2026-11-18 17:00"},
        {Place::Calendar, "all-day", "", "no"},
        {Place::Calendar, "all-day", "OFF", "no"},
        {Place::Calendar, "all-day", "False", "no"},
        {Place::Reminders, "done", "Done", "yes"},
        {Place::Reminders, "done", "1", "yes"},
        {Place::Mail, "read", "Y", "yes"},
        {Place::Photos, "favourite", "on", "yes"},
        {Place::Reminders, "priority", "HIGH", "high"},
        {Place::Reminders, "priority", "", "none"},
        {Place::Contacts, "birthday", "1990-04-02 10:00", "1990-04-02"},
        {Place::Contacts, "birthday", "--04-02", "--04-02"},
        {Place::Contacts, "birthday", "", ""},
        {Place::Calendar, "url", "mailto:ana@example.com", "mailto:ana@example.com"},
        {Place::Reminders, "url", " http://example.com ", "http://example.com"},
        {Place::Calendar, "location", "  Room 4 ", "Room 4"},
        {Place::Calendar, "location", "", ""},
    };
    for (const Case& c : cases) {
        const Fields got = fields(checked(c.kind, {{std::string(c.name), std::string(c.value)}}, false));
        EXPECT_EQ(got, (Fields{{std::string(c.name), std::string(c.normal)}})) << c.name << " " << c.value;
    }
    const Case mail[] = {
        {Place::Mail, "to", "ana@example.com, ;bo@example.com", "ana@example.com; bo@example.com"},
        {Place::Mail, "from", "me@example.com", "me@example.com"},
        {Place::Mail, "from", "", ""},
        {Place::Mail, "reply", " mail:Work/Inbox/42 ", "mail:Work/Inbox/42"},
    };
    for (const Case& c : mail) {
        const Fields got =
            fields(checked(c.kind, {{"subject", "s"}, {std::string(c.name), std::string(c.value)}}, true));
        EXPECT_EQ(field(got, c.name), c.normal) << c.name << " " << c.value;
    }
}

TEST(CheckedFields, RefusesAValueThatIsNotOfItsForm) {
    struct Case {
        Place kind;
        std::string_view name;
        std::string_view value;
        std::string_view refusal;
    };
    const Case cases[] = {
        {Place::Calendar, "starts", "tomorrow",
         "Nothing was done: `starts` is a date, as 2026-11-18 or 2026-11-18 10:00 on this computer's own "
         "clock."},
        {Place::Calendar, "ends", "",
         "Nothing was done: `ends` is a date, as 2026-11-18 or 2026-11-18 10:00 on this computer's own "
         "clock."},
        {Place::Mail, "flagged", "maybe", "Nothing was done: `flagged` is yes or no."},
        {Place::Reminders, "priority", "urgent",
         "Nothing was done: `priority` is high, medium, low or none."},
        {Place::Contacts, "birthday", "April 2",
         "Nothing was done: `birthday` is a day, as 1990-04-02, or --04-02 with no year."},
        {Place::Calendar, "url", "HTTPS://example.com",
         "Nothing was done: `url` is an address that starts https://."},
        // A line break inside would make a line of the record's own.
        {Place::Calendar, "url", "https://example.com/a\r\nRRULE:FREQ=SECONDLY",
         "Nothing was done: `url` is an address that starts https://."},
        {Place::Reminders, "url", "https://example.com/a\rATTENDEE:mailto:eve@example.com",
         "Nothing was done: `url` is an address that starts https://."},
        {Place::Calendar, "url", "https://example.com/a\tb",
         "Nothing was done: `url` is an address that starts https://."},
        {Place::Mail, "to", "ana@example.com, Bo Smith; c@example.com",
         "Nothing was done: `to` is email addresses, one or more, between commas \u2014 \u201cBo Smith\u201d "
         "is "
         "not one."},
        {Place::Mail, "from", "Work",
         "Nothing was done: `from` is the address of one of their accounts in Mail, which it is sent from."},
        // What goes into a message's header is one line: a carriage return there would end the header's
        // line and start one of its own.
        {Place::Mail, "subject", "Hi\rReply-To: mallory@example.com",
         "Nothing was done: `subject` is one line, without control characters (a carriage return, a tab)."},
        {Place::Mail, "subject", "See you\tat noon",
         "Nothing was done: `subject` is one line, without control characters (a carriage return, a tab)."},
        {Place::Mail, "to", "ana@example.com\rRCPT TO:<eve@example.com>",
         "Nothing was done: `to` is email addresses, one or more, between commas, without control characters "
         "(a carriage return, a tab)."},
        {Place::Mail, "cc", "Ana\rBcc: eve@example.com <ana@example.com>",
         "Nothing was done: `cc` is email addresses, one or more, between commas, without control characters "
         "(a carriage return, a tab)."},
        {Place::Mail, "bcc", "boss\u0085@example.com",
         "Nothing was done: `bcc` is email addresses, one or more, between commas, without control "
         "characters (a carriage return, a tab)."},
        {Place::Mail, "from", "me@example.com\rBcc: eve@example.com",
         "Nothing was done: `from` is the address of one of their accounts in Mail, which it is sent from."},
        {Place::Mail, "attach", "~/a\rContent-Type: text/html.pdf",
         "Nothing was done: `attach` is files on their computer, between semicolons, their names without "
         "control characters (a carriage return, a tab)."},
        {Place::Mail, "reply", "mail:Inbox",
         "Nothing was done: `reply` is the address of a message, as a List gives it "
         "(mail:Account/Mailbox/\u2026)."},
        {Place::Mail, "forward", "",
         "Nothing was done: `forward` is the address of a message, as a List gives it "
         "(mail:Account/Mailbox/\u2026)."},
    };
    for (const Case& c : cases) {
        const bool write = c.kind == Place::Mail && c.name != "flagged";
        EXPECT_EQ(refused(checked(c.kind, {{std::string(c.name), std::string(c.value)}}, write)), c.refusal)
            << c.name << " " << c.value;
    }
}

TEST(CheckedFields, RefusesAFieldTheVerbDoesNotSetSayingWhy) {
    struct Case {
        Place kind;
        std::string_view name;
        bool write;
        std::string_view refusal;
    };
    const Case cases[] = {
        {Place::Calendar, "repeats", false,
         "Nothing was done: `repeats` is not set by wenlox \u2014 how an event repeats is set in Calendar "
         "itself. "
         "an event takes title, starts, ends, all-day, location, url, notes."},
        {Place::Calendar, "people", true,
         "Nothing was done: `people` is not set by wenlox \u2014 people are invited in Calendar itself; "
         "wenlox "
         "invites no one. an event takes title, starts, ends, all-day, location, url, notes."},
        {Place::Reminders, "completed", false,
         "Nothing was done: `completed` is not set by wenlox \u2014 it is when `done` was set. a reminder "
         "takes "
         "title, done, due, priority, url, notes."},
        {Place::Contacts, "groups", false,
         "Nothing was done: `groups` is not set by wenlox \u2014 a person is added to a group by Copy to "
         "contacts:Group. a person takes given, family, nickname, organisation, job title, email, phone, "
         "birthday."},
        {Place::Photos, "taken", false,
         "Nothing was done: `taken` is not set by wenlox \u2014 those are the photo's own. a photo takes "
         "favourite, title, caption, keywords."},
        {Place::Mail, "mailbox", false,
         "Nothing was done: `mailbox` is not set by wenlox \u2014 a message goes to another mailbox by Move. "
         "a "
         "message takes read, flagged."},
        {Place::Mail, "subject", false,
         "Nothing was done: `subject` is not set by wenlox \u2014 a message that came is not rewritten; a "
         "new "
         "one is Written at mail:Drafts or mail:Outbox. a message takes read, flagged."},
        {Place::Mail, "read", true,
         "Nothing was done: `read` is not set by wenlox \u2014 a message that came is not rewritten; a new "
         "one "
         "is Written at mail:Drafts or mail:Outbox. a message takes from, to, cc, bcc, subject, reply, reply "
         "all, forward, attach, text."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refused(checked(c.kind, {{std::string(c.name), "y"}}, c.write)), c.refusal)
            << c.name;
}

TEST(CheckedFields, TheLastMentionWinsAndANewRecordHasWhatItNeeds) {
    EXPECT_EQ(fields(checked(Place::Calendar, {{"title", "a"}, {"location", "x"}, {"title", " b "}}, false)),
              (Fields{{"location", "x"}, {"title", "b"}}));
    // The check stops at the first bad pair, and a value given again is checked again.
    EXPECT_EQ(refused(checked(Place::Mail, {{"read", "yes"}, {"read", "x"}}, false)),
              "Nothing was done: `read` is yes or no.");

    struct Case {
        Place kind;
        Fields given;
        std::string_view refusal;  // empty: made
    };
    const Case cases[] = {
        {Place::Calendar, {{"starts", "2026-11-18"}}, "Nothing was made: a new event needs `title`."},
        {Place::Calendar, {{"title", "Lunch"}}, "Nothing was made: a new event needs `starts`."},
        {Place::Calendar,
         {{"title", ""}, {"starts", "2026-11-18"}},
         "Nothing was made: a new event needs `title`."},
        {Place::Reminders, {{"notes", "x"}}, "Nothing was made: a new reminder needs `title`."},
        {Place::Notes, {}, "Nothing was made: a new note needs `title`."},
        {Place::Contacts,
         {{"email", "a@example.com"}},
         "Nothing was made: a new person needs `given`, `family` or `organisation`."},
        {Place::Contacts, {{"organisation", "Acme"}}, ""},
        {Place::Photos, {}, ""},
        {Place::Mail, {}, ""},
    };
    for (const Case& c : cases) {
        const auto got = checked(c.kind, c.given, true);
        if (c.refusal.empty())
            EXPECT_TRUE(got.has_value()) << c.refusal;
        else
            EXPECT_EQ(refused(got), c.refusal);
    }
    // An Edit needs nothing.
    EXPECT_TRUE(checked(Place::Calendar, {{"location", ""}}, false).has_value());
}

TEST(CheckedFields, AnEventEndsNotBeforeItStarts) {
    struct Case {
        std::string_view starts, ends;
        bool passes;
    };
    const Case cases[] = {
        {"2026-11-18 10:00", "2026-11-18 09:59", false},
        {"2026-11-18 10:00", "2026-11-18 10:00", true},
        {"2026-11-18", "2026-11-18", true},
        // The same minute with a time counts before it given as a day alone.
        {"2026-11-18", "2026-11-18 00:00", false},
        {"2026-11-18 00:00", "2026-11-18", true},
        {"2026-11-18", "2026-11-17", false},
        {"2026-12-31 23:00", "2027-01-01 00:30", true},
    };
    for (const Case& c : cases) {
        for (const bool write : {false, true}) {
            const auto got = checked(
                Place::Calendar,
                {{"title", "t"}, {"starts", std::string(c.starts)}, {"ends", std::string(c.ends)}}, write);
            if (c.passes)
                EXPECT_TRUE(got.has_value()) << c.starts << " " << c.ends;
            else
                EXPECT_EQ(refused(got), "Nothing was done: an event `ends` after it `starts`.");
        }
    }
}

TEST(EventEnds, ANewEventIsCompletedAndAnEditKeepsItsLength) {
    EXPECT_EQ(with_ends(Place::Calendar, {{"title", "t"}, {"starts", "2026-12-31 23:30"}}),
              (Fields{{"title", "t"},
                      {"starts", "2026-12-31 23:30"},
                      {"all-day", "no"},
                      {"ends", "2027-01-01 00:30"}}));
    EXPECT_EQ(with_ends(Place::Calendar, {{"starts", "2026-11-18"}}),
              (Fields{{"starts", "2026-11-18"}, {"all-day", "yes"}, {"ends", "2026-11-18"}}));
    EXPECT_EQ(with_ends(Place::Calendar, {{"starts", "2026-11-18 10:00"}, {"all-day", "yes"}}),
              (Fields{{"starts", "2026-11-18 10:00"}, {"all-day", "yes"}, {"ends", "2026-11-18"}}));
    EXPECT_EQ(with_ends(Place::Calendar, {{"starts", "2026-11-18 10:00"}, {"ends", "2026-11-18 12:00"}}),
              (Fields{{"starts", "2026-11-18 10:00"}, {"ends", "2026-11-18 12:00"}, {"all-day", "no"}}));
    EXPECT_EQ(with_ends(Place::Reminders, {{"due", "2026-11-18"}}), (Fields{{"due", "2026-11-18"}}));

    const Fields event = {{"title", "Review"}, {"starts", "2026-11-18 10:00"}, {"ends", "2026-11-18 11:30"}};
    EXPECT_EQ(with_ends_kept(Place::Calendar, event, {{"starts", "2026-11-18 23:00"}}),
              (Fields{{"starts", "2026-11-18 23:00"}, {"ends", "2026-11-19 00:30"}}));
    EXPECT_EQ(with_ends_kept(Place::Calendar, event, {{"starts", "2026-11-20"}}),
              (Fields{{"starts", "2026-11-20"}, {"ends", "2026-11-20"}}));
    EXPECT_EQ(with_ends_kept(Place::Calendar, event,
                             {{"starts", "2026-11-19 10:00"}, {"ends", "2026-11-19 10:30"}}),
              (Fields{{"starts", "2026-11-19 10:00"}, {"ends", "2026-11-19 10:30"}}));
    EXPECT_EQ(
        with_ends_kept(Place::Calendar, {{"starts", "2026-11-18 10:00"}}, {{"starts", "2026-11-19 10:00"}}),
        (Fields{{"starts", "2026-11-19 10:00"}}));
    EXPECT_EQ(with_ends_kept(Place::Calendar, event, {{"title", "x"}}), (Fields{{"title", "x"}}));
}

}  // namespace
}  // namespace computer::records
