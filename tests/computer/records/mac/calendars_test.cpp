// Calendar and Reminders as this Mac answers them, over the calendar store held in memory.
#include "computer/records/mac/calendars.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "computer/records/mac/this_mac.hpp"
#include "support/fake_record_stores.hpp"
#include "support/faked.hpp"
#include "support/local_zone.hpp"

namespace computer::records::mac {
namespace {

using namespace std::chrono_literals;
using Calendar = EventStore::Calendar;
using Event = EventStore::Event;
using Reminder = EventStore::Reminder;
using Parts = ::mac::DateParts;

using test_support::at;

const Calendar kWork{.id = "W1", .title = "Work", .source = "iCloud"};
const Calendar kHome{.id = "H1", .title = "Home", .source = "iCloud"};

std::vector<std::string> ids(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items)
        out.push_back(item.id);
    return out;
}

class CalendarsOnThisMac : public ::testing::Test {
protected:
    CalendarsOnThisMac() {
        clock.set_wall(at(2026, 11, 18, 10));
        store->calendars_of = {std::vector{kWork, kHome}, std::vector{kHome}};
        store->defaults = {kWork, kHome};
    }
    // The saves and removals the store was asked for.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const std::string& call : store->calls)
            if (call.starts_with("save") || call.starts_with("remove")) out.push_back(call);
        return out;
    }

    test_support::LocalZone zone{"Europe/Paris"};
    test_support::Faked<::mac::EventStore, test_support::FakeEventStore> store;
    base::ManualClock clock;
    ThisMac here{clock};
};

TEST_F(CalendarsOnThisMac, ListsEventsOfTheNextFourteenDaysWhoseWordsHoldTheQuery) {
    store->events_kept = {
        Event{.id = "E3", .title = "Dentist", .calendar = kHome, .start = at(2026, 11, 20, 9)},
        Event{.id = "E1", .title = "Review", .calendar = kWork, .start = at(2026, 11, 18, 14)},
        Event{.id = "E2",
              .title = "Lunch",
              .calendar = kWork,
              .start = at(2026, 11, 19, 12),
              .location = "Café Review"},
        Event{.id = "E4",
              .title = "Call",
              .calendar = kWork,
              .start = at(2026, 11, 21, 9),
              .notes = "the REVIEW notes"},
    };
    EXPECT_EQ(ids(here.items(Place::Calendar, std::nullopt, std::nullopt, "", 10).value()),
              (std::vector<std::string>{"E1", "E2", "E3", "E4"}));
    EXPECT_EQ(store->windows.back(), (std::pair{at(2026, 11, 18), at(2026, 12, 2)}));
    EXPECT_EQ(ids(here.items(Place::Calendar, std::nullopt, std::nullopt, "review", 10).value()),
              (std::vector<std::string>{"E1", "E2", "E4"}));
    EXPECT_EQ(ids(here.items(Place::Calendar, std::nullopt, std::nullopt, "review", 2).value()),
              (std::vector<std::string>{"E1", "E2"}));

    // A given window stands; a shelf narrows to its calendar, and a calendar that is gone lists nothing.
    const Span span{Civil{2026, 11, 19, 0, 0, false}, Civil{2026, 11, 19, 23, 59, false}};
    const Shelf work{.name = "Work", .id = "W1"};
    EXPECT_EQ(ids(here.items(Place::Calendar, work, span, "", 10).value()), (std::vector<std::string>{"E2"}));
    store->calls.clear();
    EXPECT_TRUE(
        here.items(Place::Calendar, Shelf{.name = "Old", .id = "gone"}, span, "", 10).value().empty());
    EXPECT_EQ(store->calls, (std::vector<std::string>{"calendar gone", "calendars events"}));
}

TEST_F(CalendarsOnThisMac, ListsOpenRemindersByDueDateThenTheDoneOnesLatestFirst) {
    store->reminders_kept = {
        Reminder{
            .id = "done-yesterday", .calendar = kHome, .completed = true, .completion = at(2026, 11, 17, 18)},
        Reminder{.id = "undated", .calendar = kHome},
        Reminder{.id = "tomorrow-9", .calendar = kHome, .due = Parts{2026, 11, 19, 9, 0}},
        Reminder{.id = "done-today", .calendar = kHome, .completed = true, .completion = at(2026, 11, 18, 8)},
        Reminder{.id = "tomorrow", .calendar = kHome, .due = Parts{2026, 11, 19}},
        Reminder{.id = "also-undated", .calendar = kHome, .notes = "milk"},
    };
    EXPECT_EQ(ids(here.items(Place::Reminders, std::nullopt, std::nullopt, "", 10).value()),
              (std::vector<std::string>{"tomorrow", "tomorrow-9", "undated", "also-undated", "done-today",
                                        "done-yesterday"}));
    EXPECT_EQ(ids(here.items(Place::Reminders, std::nullopt, std::nullopt, "MILK", 10).value()),
              (std::vector<std::string>{"also-undated"}));
    EXPECT_EQ(ids(here.items(Place::Reminders, std::nullopt, std::nullopt, "", 1).value()),
              (std::vector<std::string>{"tomorrow"}));

    // A list that is gone lists nothing, and the store is not asked for reminders.
    store->calls.clear();
    EXPECT_TRUE(here.items(Place::Reminders, Shelf{.id = "gone"}, std::nullopt, "", 10).value().empty());
    EXPECT_EQ(store->calls, (std::vector<std::string>{"calendar gone"}));
}

TEST_F(CalendarsOnThisMac, RemindersThatNeverComeRefuseTheListing) {
    store->hold_reminders = true;
    std::expected<std::vector<Item>, std::string> listed;
    std::jthread listing{[&] { listed = here.items(Place::Reminders, std::nullopt, std::nullopt, "", 10); }};
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(30s);
    listing.join();
    EXPECT_EQ(listed, std::unexpected(std::string("Reminders did not answer in time.")));
    store->fetches.front()(std::vector{Reminder{.id = "late", .calendar = kHome}});
}

TEST_F(CalendarsOnThisMac, ReadsAnOccurrenceAsItWasAsked) {
    store->events_kept = {Event{.id = "M1",
                                .title = "Stand-up",
                                .calendar = kWork,
                                .start = at(2026, 11, 18, 10),
                                .rule = EventStore::Rule{.frequency = 1},
                                .occurrence = at(2026, 11, 18, 10)}};
    const struct {
        std::optional<std::string> asked;
        std::optional<std::string> read;
    } cases[] = {
        {"2026-11-18T10:00", "2026-11-18T10:00"},
        {"2026-11-18 10:00", "2026-11-18 10:00"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto item = here.item(Place::Calendar, "Work", "M1", c.asked).value();
        ASSERT_TRUE(item) << c.asked.value_or("-");
        EXPECT_EQ(item->occurrence, c.read);
        EXPECT_EQ(item->field("repeats"), "every week");
    }
    EXPECT_EQ(here.item(Place::Calendar, "Work", "M1", "2026-11-19T10:00").value(), std::nullopt);
    EXPECT_EQ(here.item(Place::Calendar, "", "nothing", std::nullopt).value(), std::nullopt);

    store->reminders_kept = {Reminder{.id = "R1", .title = "Pay", .calendar = kHome}};
    EXPECT_EQ(here.item(Place::Reminders, "", "R1", std::nullopt).value()->field("list"), "Home");
    EXPECT_EQ(here.item(Place::Reminders, "", "M1", std::nullopt).value(), std::nullopt);
}

TEST_F(CalendarsOnThisMac, ARepeatingEventChangesAndGoesFromTheOccurrenceItNames) {
    const Event single{.id = "S1", .title = "Once", .calendar = kWork, .start = at(2026, 11, 18, 14)};
    auto occurrences = [] {
        std::vector<Event> all;
        for (int week = 0; week < 3; ++week) {
            const auto start = at(2026, 11, 18, 10) + std::chrono::days{7 * week};
            all.push_back(Event{.id = "M1",
                                .title = "Stand-up",
                                .calendar = kWork,
                                .start = start,
                                .rule = EventStore::Rule{.frequency = 1},
                                .occurrence = start});
        }
        return all;
    };
    const struct {
        Item item;
        std::string_view write;
    } cases[] = {
        {Item{.id = "M1", .occurrence = "2026-11-25T10:00"}, "event M1 this"},
        {Item{.id = "M1"}, "event M1 future"},
        {Item{.id = "S1"}, "event S1 this"},
    };
    for (const auto& c : cases) {
        store->events_kept = occurrences();
        store->events_kept.push_back(single);
        store->calls.clear();
        const Item changed = here.change(Place::Calendar, c.item, {{"title", "Renamed"}}).value();
        EXPECT_EQ(changed.title, "Renamed");
        EXPECT_TRUE(here.remove(Place::Calendar, c.item));
        EXPECT_EQ(writes(), (std::vector<std::string>{"save " + std::string(c.write),
                                                      "remove " + std::string(c.write)}));
    }
    // The one occurrence went alone; its neighbours stay.
    store->events_kept = occurrences();
    ASSERT_TRUE(here.remove(Place::Calendar, Item{.id = "M1", .occurrence = "2026-11-25T10:00"}));
    EXPECT_EQ(store->events_kept.size(), 2u);
}

TEST_F(CalendarsOnThisMac, ANewEventGoesToItsCalendarOrTheDefault) {
    const Item made = here.create(Place::Calendar, std::nullopt,
                                  {{"title", "Offsite"}, {"starts", "2026-11-20"}, {"all-day", "yes"}})
                          .value();
    EXPECT_EQ(made.shelf, "Work");
    EXPECT_EQ(made.field("starts"), "2026-11-20");
    EXPECT_FALSE(made.id.empty());
    EXPECT_EQ(writes(), (std::vector<std::string>{"save event  this"}));
    EXPECT_EQ(store->events_kept.back().calendar, kWork);

    const Item reminder = here.create(Place::Reminders, Shelf{.name = "Home", .id = "H1"},
                                      {{"title", "Pay"}, {"due", "2026-11-19"}, {"priority", "low"}})
                              .value();
    EXPECT_EQ(
        reminder.fields,
        (Fields{
            {"title", "Pay"}, {"list", "Home"}, {"done", "no"}, {"due", "2026-11-19"}, {"priority", "low"}}));
    EXPECT_EQ(store->reminders_kept.back().priority, 9);

    store->defaults = {std::nullopt, std::nullopt};
    store->calls.clear();
    EXPECT_EQ(
        here.create(Place::Calendar, std::nullopt, {{"title", "Lost"}}),
        std::unexpected(std::string("\x1fno_means\x1fNothing was made: their Calendar has no calendar to "
                                    "put it in.")));
    EXPECT_TRUE(writes().empty());
}

TEST_F(CalendarsOnThisMac, WhatWentBetweenReadAndWriteIsNotInItsAppAnyMore) {
    const struct {
        Place kind;
        Item item;
        std::string_view text;
    } cases[] = {
        {Place::Calendar, Item{.id = "E9"}, "That event is not in Calendar any more."},
        {Place::Calendar, Item{.id = "M1", .occurrence = "2026-11-19T10:00"},
         "That event is not in Calendar any more."},
        {Place::Reminders, Item{.id = "R9"}, "That reminder is not in Reminders any more."},
        {Place::Reminders, Item{.id = "M1"}, "That reminder is not in Reminders any more."},
    };
    store->events_kept = {Event{.id = "M1", .calendar = kWork, .start = at(2026, 11, 18, 10)}};
    for (const auto& c : cases) {
        EXPECT_EQ(here.change(c.kind, c.item, {{"title", "x"}}), std::unexpected(std::string(c.text)));
        EXPECT_EQ(here.remove(c.kind, c.item), std::unexpected(std::string(c.text)));
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(CalendarsOnThisMac, AFailedSaveAnswersTheStoresWords) {
    store->events_kept = {Event{.id = "E1", .calendar = kWork, .start = at(2026, 11, 18, 10)}};
    store->reminders_kept = {Reminder{.id = "R1", .calendar = kHome}};
    store->refuse = "The calendar is read-only.";
    const std::unexpected<std::string> refused{"The calendar is read-only."};
    EXPECT_EQ(here.change(Place::Calendar, Item{.id = "E1"}, {{"title", "x"}}), refused);
    EXPECT_EQ(here.remove(Place::Reminders, Item{.id = "R1"}), refused);
    EXPECT_EQ(here.create(Place::Reminders, std::nullopt, {{"title", "x"}}), refused);
}

TEST_F(CalendarsOnThisMac, ShelvesAreMadeAndFilledOnlyInTheirApps) {
    EXPECT_EQ(here.shelves(Place::Reminders).value(), (std::vector<Shelf>{{"Home", "H1", "iCloud", true}}));
    const struct {
        Place kind;
        std::string_view text;
    } made[] = {
        {Place::Calendar, "A new calendar is made in Calendar itself."},
        {Place::Reminders, "A new list is made in Reminders itself."},
        {Place::Notes, "A new folder is made in Notes itself."},
        {Place::Mail, "A new mailbox is made in Evolution itself."},
    };
    for (const auto& c : made)
        EXPECT_EQ(here.make_shelf(c.kind, "Trips"), std::unexpected(std::string(c.text))) << c.text;
    for (const Place kind : {Place::Calendar, Place::Reminders})
        EXPECT_EQ(here.put_in(kind, Item{.id = "E1"}, Shelf{.name = "Home", .id = "H1"}),
                  std::unexpected(std::string("That is not put into anything.")));
    EXPECT_EQ(store->calls, std::vector<std::string>{"calendars reminders"});
}

}  // namespace
}  // namespace computer::records::mac
