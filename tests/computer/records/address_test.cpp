#include "computer/records/address.hpp"

#include <gtest/gtest.h>

#include <string>

#include "computer/acts/answers.hpp"

namespace computer::records {
namespace {

At all() {
    return At{};
}
At shelf(std::string name) {
    return At{.names = At::Names::shelf, .shelf = std::move(name)};
}
At item(std::string shelf, std::string id, std::optional<std::string> occurrence = std::nullopt) {
    return At{
        .names = At::Names::item, .shelf = std::move(shelf), .id = std::move(id), .occurrence = occurrence};
}

TEST(At, ReadsTheKindAShelfOrOneRecord) {
    const struct {
        Place kind;
        std::string text;
        At at;
    } cases[] = {
        {Place::Calendar, "calendar:", all()},
        {Place::Calendar, "  calendar:   ", all()},
        {Place::Calendar, "Calendar:Work", shelf("Work")},
        {Place::Calendar, "CALENDAR: Work ", shelf("Work")},
        {Place::Calendar, "calendar:Work/", shelf("Work")},
        {Place::Calendar, "calendar:Work//", shelf("Work")},
        {Place::Calendar, "calendar:Work/  ", shelf("Work")},
        {Place::Mail, "mail:Work/Inbox", item("Work", "Inbox")},
        {Place::Mail, "mail:Work/Inbox/M9", item("Work/Inbox", "M9")},
        {Place::Contacts, "contacts:/P7", item("", "P7")},
        {Place::Calendar, "calendar:Work/ABC~1@2026-11-18T10:00", item("Work", "ABC/1", "2026-11-18T10:00")},
        {Place::Calendar, "calendar:Work/ABC@2026-11-18", item("Work", "ABC@2026-11-18")},
        {Place::Calendar, "calendar:Work/ABC@2026-11-18T9", item("Work", "ABC", "2026-11-18T09:00")},
        {Place::Calendar, "calendar:Work/ABC@2026-11-18 10:00", item("Work", "ABC", "2026-11-18T10:00")},
        // Only the last "@" is tried.
        {Place::Calendar, "calendar:Work/A@2026-11-18T10:00@x", item("Work", "A@2026-11-18T10:00@x")},
        {Place::Mail, "mail:Inbox/<a@b.example>", item("Inbox", "<a@b.example>")},
        {Place::Calendar, "calendar: Home / E 1 ", item("Home", "E 1")},
    };
    for (const auto& c : cases) {
        const auto got = at(c.kind, c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.at) << c.text;
    }
}

TEST(At, RefusesAnAddressOfAnotherKind) {
    const struct {
        Place kind;
        std::string text;
        std::string refusal;
    } cases[] = {
        {Place::Calendar, " reminders:Home ", "Nothing was done: reminders:Home is not at calendar:."},
        {Place::Calendar, "", "Nothing was done:  is not at calendar:."},
        {Place::Calendar, "calendar", "Nothing was done: calendar is not at calendar:."},
        {Place::Mail, "maïl:Inbox", "Nothing was done: maïl:Inbox is not at mail:."},
        {Place::Notes, "Work", "Nothing was done: Work is not at notes:."},
    };
    for (const auto& c : cases) {
        const auto got = at(c.kind, c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error(), acts::why("no_means", c.refusal));
        EXPECT_EQ(rest_of(c.kind, c.text).error(), got.error());
    }
}

TEST(AddressOf, ComesBackAsTheSameShelfIdAndOccurrence) {
    const struct {
        Place kind;
        std::string shelf;
        Item item;
        std::string address;
        std::string id_back;
    } cases[] = {
        {Place::Calendar, "Work", Item{.id = "E42"}, "calendar:Work/E42", "E42"},
        {Place::Calendar, "Work", Item{.id = "E42", .occurrence = "2026-11-18T10:00"},
         "calendar:Work/E42@2026-11-18T10:00", "E42"},
        {Place::Contacts, "", Item{.id = "P7"}, "contacts:/P7", "P7"},
        {Place::Mail, "Work/Inbox", Item{.id = "M9"}, "mail:Work/Inbox/M9", "M9"},
        {Place::Photos, "Trips", Item{.id = "9F2C/L0/001"}, "photos:Trips/9F2C~L0~001", "9F2C/L0/001"},
        // A "~" of the id's own comes back as "/".
        {Place::Notes, "Notes", Item{.id = "x-coredata://~p1"}, "notes:Notes/x-coredata:~~~p1",
         "x-coredata:///p1"},
        {Place::Mail, "Inbox", Item{.id = "a@b"}, "mail:Inbox/a@b", "a@b"},
    };
    for (const auto& c : cases) {
        const std::string address = address_of(c.kind, c.shelf, c.item);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(at(c.kind, address).value(), item(c.shelf, c.id_back, c.item.occurrence)) << address;
    }
}

TEST(A, TakesAnOnlyBeforeALowerCaseVowel) {
    const struct {
        std::string word, with;
    } cases[] = {
        {"event", "an event"},    {"album", "an album"}, {"person", "a person"},
        {"message", "a message"}, {"Event", "a Event"},  {"", "a "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(a(c.word), c.with);
}

}  // namespace
}  // namespace computer::records
