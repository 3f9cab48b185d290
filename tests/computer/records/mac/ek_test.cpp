#include "computer/records/mac/ek.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_record_stores.hpp"
#include "support/faked.hpp"
#include "support/local_zone.hpp"

namespace computer::records::mac {
namespace {

using namespace std::chrono_literals;
using Calendar = EventStore::Calendar;
using Event = EventStore::Event;
using Reminder = EventStore::Reminder;
using Rule = EventStore::Rule;
using Entity = EventStore::Entity;

using test_support::at;

const Calendar kWorkCloud{.id = "W1", .title = "Work", .source = "iCloud"};
const Calendar kWorkExchange{.id = "W2", .title = "Work", .source = "Exchange"};
const Calendar kHomeCalendar{.id = "H1", .title = "Home", .source = "iCloud"};

// A weekly meeting kept as the store lists it: one event per occurrence, under one id.
std::vector<Event> weekly(std::string id, base::WallTime first, int count) {
    std::vector<Event> occurrences;
    for (int i = 0; i < count; ++i) {
        const base::WallTime start = first + std::chrono::days{7 * i};
        occurrences.push_back(Event{.id = id,
                                    .title = "Stand-up",
                                    .calendar = kWorkCloud,
                                    .start = start,
                                    .end = start + 30min,
                                    .rule = Rule{.frequency = 1, .interval = 1},
                                    .occurrence = start});
    }
    return occurrences;
}

class OverTheCalendarStore : public ::testing::Test {
protected:
    test_support::LocalZone zone{"Europe/Paris"};
    test_support::Faked<::mac::EventStore, test_support::FakeEventStore> store;
    base::ManualClock clock;
    Ek ek{*store, clock};
};

TEST_F(OverTheCalendarStore, SharedCalendarNamesTakeTheirAccountAndEventsNameThemSo) {
    store->calendars_of[0] = {kWorkCloud, kHomeCalendar, kWorkExchange};
    const auto shelves = ek.shelves(Entity::events).value();
    EXPECT_EQ(shelves, (std::vector<Shelf>{{"Work (iCloud)", "W1", "iCloud", true},
                                           {"Home", "H1", "iCloud", true},
                                           {"Work (Exchange)", "W2", "Exchange", true}}));

    const Names names = Ek::names(shelves);
    const Item item = Ek::event_item(
        Event{.id = "E1", .title = "Review", .calendar = kWorkExchange, .start = at(2026, 11, 18, 10)},
        names);
    EXPECT_EQ(item.shelf, "Work (Exchange)");
    EXPECT_EQ(item.field("calendar"), "Work (Exchange)");
    // A calendar the listing does not know is named by its own title.
    const Calendar other{.id = "X", .title = "Birthdays"};
    EXPECT_EQ(Ek::event_item(Event{.calendar = other}, names).shelf, "Birthdays");
    EXPECT_EQ(Ek::event_item(Event{}, names).shelf, "");
}

TEST_F(OverTheCalendarStore, AnEventReadsAsItsItem) {
    const Event event{.id = "E7",
                      .title = "Review",
                      .calendar = kHomeCalendar,
                      .start = at(2026, 11, 18, 10),
                      .end = at(2026, 11, 18, 11, 30),
                      .location = "Room 4",
                      .url = "https://example.com/r",
                      .notes = "Bring the deck",
                      .organiser = "Ana",
                      .attendees = {{.name = "Ana", .status = 2}, {.name = "Me", .status = 2, .me = true}}};
    const Item item = Ek::event_item(event, {{"H1", "Home"}});
    EXPECT_EQ(item, (Item{.id = "E7",
                          .title = "Review",
                          .shelf = "Home",
                          .fields = {{"title", "Review"},
                                     {"calendar", "Home"},
                                     {"starts", "2026-11-18 10:00"},
                                     {"ends", "2026-11-18 11:30"},
                                     {"all-day", "no"},
                                     {"location", "Room 4"},
                                     {"url", "https://example.com/r"},
                                     {"organiser", "Ana"},
                                     {"people", "Ana (accepted); Me (accepted, them)"},
                                     {"notes", "Bring the deck"}},
                          .invited = 1}));
}

TEST_F(OverTheCalendarStore, AnAllDayEventReadsTheDayAloneAndEndsOnItsLastMinute) {
    Event event{
        .title = "Offsite", .start = at(2026, 11, 18), .end = at(2026, 11, 18, 23, 59), .all_day = true};
    const Item item = Ek::event_item(event, {});
    EXPECT_EQ(item.field("starts"), "2026-11-18");
    EXPECT_EQ(item.field("ends"), "2026-11-18");
    EXPECT_EQ(item.field("all-day"), "yes");

    Ek::set_event(event, {{"ends", "2026-11-20 09:00"}});
    EXPECT_EQ(event.end, at(2026, 11, 20, 23, 59));

    // The all-day pair counts first wherever it stands; a later one, and dates that do not read, are passed
    // over.
    Event timed{.start = at(2026, 11, 18, 10), .end = at(2026, 11, 18, 11)};
    Ek::set_event(timed, {{"ends", "2026-11-20 09:00"},
                          {"all-day", "yes"},
                          {"all-day", "no"},
                          {"starts", "soon"},
                          {"title", "Offsite"},
                          {"calendar", "Home"}});
    EXPECT_TRUE(timed.all_day);
    EXPECT_EQ(timed.start, at(2026, 11, 18, 10));
    EXPECT_EQ(timed.end, at(2026, 11, 20, 23, 59));
    EXPECT_EQ(timed.title, "Offsite");
    EXPECT_FALSE(timed.calendar);

    // Not all-day: a day alone starts at midnight and ends at 23:59, a time stands as written.
    Ek::set_event(timed, {{"all-day", "no"},
                          {"starts", "2026-12-01"},
                          {"ends", "2026-12-01T17:15"},
                          {"location", "Lyon"},
                          {"url", "not a url"},
                          {"notes", ""}});
    EXPECT_EQ(timed.start, at(2026, 12, 1));
    EXPECT_EQ(timed.end, at(2026, 12, 1, 17, 15));
    EXPECT_EQ(timed.location, "Lyon");
    EXPECT_EQ(timed.url, "not a url");
    Ek::set_event(timed, {{"ends", "2026-12-02"}});
    EXPECT_EQ(timed.end, at(2026, 12, 2, 23, 59));
}

TEST_F(OverTheCalendarStore, RepeatsTellTheFirstRule) {
    const struct {
        std::optional<Rule> rule;
        std::string_view text;
    } cases[] = {
        {Rule{.frequency = 1, .interval = 2}, "every 2 weeks"},
        {Rule{.frequency = 3, .interval = 1}, "every year"},
        {Rule{.frequency = 0, .interval = 0}, "every day"},
        {Rule{.frequency = 2, .interval = 3}, "every 3 months"},
        {Rule{.frequency = 7, .interval = 1}, "every year"},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const Event event{.id = "E", .start = at(2026, 11, 18, 10), .rule = c.rule};
        const Item item = Ek::event_item(event, {});
        EXPECT_EQ(item.field("repeats"), c.text) << c.text;
        // A repeating event tells its occurrence, of its start when the store gives none.
        EXPECT_EQ(item.occurrence, c.rule ? std::optional<std::string>{"2026-11-18T10:00"} : std::nullopt);
    }
}

TEST_F(OverTheCalendarStore, PeopleAreToldByNameOrAddressWithTheirAnswer) {
    const struct {
        EventStore::Attendee person;
        std::string_view text;
    } cases[] = {
        {{.url = "ana@example.com"}, "ana@example.com (not answered)"},
        {{.name = "Bo", .url = "bo@example.com", .status = 2}, "Bo (accepted)"},
        {{.name = "Cy", .status = 3}, "Cy (declined)"},
        {{.name = "Di", .status = 4}, "Di (maybe)"},
        {{.name = "Ed", .status = 1}, "Ed (not answered)"},
        {{.name = "Fa", .status = 7}, "Fa (not answered)"},
        {{.status = 5}, " (not answered)"},
        {{.name = "Me", .status = 2, .me = true}, "Me (accepted, them)"},
        {{.url = "me@example.com", .status = 4, .me = true}, "me@example.com (maybe, them)"},
    };
    Event event;
    std::string all;
    for (const auto& c : cases) {
        EXPECT_EQ(Ek::event_item(Event{.attendees = {c.person}}, {}).field("people"), c.text) << c.text;
        event.attendees.push_back(c.person);
        all += (all.empty() ? "" : "; ") + std::string(c.text);
    }
    const Item item = Ek::event_item(event, {});
    EXPECT_EQ(item.field("people"), all);
    EXPECT_EQ(item.invited, 7u);
}

TEST_F(OverTheCalendarStore, AReminderReadsAsItsItem) {
    const Reminder reminder{.id = "R1",
                            .title = "Call Ana",
                            .calendar = kHomeCalendar,
                            .completed = true,
                            .due = ::mac::DateParts{.year = 2026, .month = 11, .day = 19},
                            .priority = 3,
                            .url = "https://example.com",
                            .completion = at(2026, 11, 18, 9, 5),
                            .notes = "About the move"};
    EXPECT_EQ(Ek::reminder_item(reminder, {{"H1", "Home"}}),
              (Item{.id = "R1",
                    .title = "Call Ana",
                    .shelf = "Home",
                    .fields = {{"title", "Call Ana"},
                               {"list", "Home"},
                               {"done", "yes"},
                               {"due", "2026-11-19"},
                               {"priority", "high"},
                               {"url", "https://example.com"},
                               {"completed", "2026-11-18 09:05"},
                               {"notes", "About the move"}}}));
    EXPECT_EQ(Ek::reminder_item(Reminder{.title = "Bare"}, {}).fields,
              (Fields{{"title", "Bare"}, {"done", "no"}}));
}

TEST_F(OverTheCalendarStore, PriorityReadsAsAWordAndIsWrittenAsTheStoresNumber) {
    const struct {
        int stored;
        std::string_view read;
    } read[] = {{0, ""}, {1, "high"}, {3, "high"}, {4, "high"}, {5, "medium"}, {6, "low"}, {9, "low"}};
    for (const auto& c : read)
        EXPECT_EQ(Ek::reminder_item(Reminder{.priority = c.stored}, {}).field("priority"), c.read)
            << c.stored;

    const struct {
        std::string_view written;
        int stored;
    } written[] = {{"high", 1}, {"medium", 5}, {"low", 9}, {"none", 0}, {"", 0}};
    for (const auto& c : written) {
        Reminder reminder{.priority = 5};
        Ek::set_reminder(reminder, {{"priority", std::string(c.written)}});
        EXPECT_EQ(reminder.priority, c.stored) << c.written;
    }
}

TEST_F(OverTheCalendarStore, DueReadsAsADayOrADayAndTime) {
    using Parts = ::mac::DateParts;
    const struct {
        std::optional<Parts> due;
        std::string_view text;
    } read[] = {
        {Parts{.year = 2026, .month = 11, .day = 19}, "2026-11-19"},
        {Parts{.year = 2026, .month = 11, .day = 19, .hour = 9, .minute = 30}, "2026-11-19 09:30"},
        {Parts{.year = 2026, .month = 11, .day = 19, .hour = 9}, "2026-11-19 09:00"},
        {Parts{.month = 11, .day = 19}, "0000-11-19"},
        {Parts{.year = 2026, .month = 11}, ""},
        {Parts{.year = 2026, .day = 19, .hour = 9}, ""},
        {std::nullopt, ""},
    };
    for (const auto& c : read)
        EXPECT_EQ(Ek::reminder_item(Reminder{.due = c.due}, {}).field("due"), c.text) << c.text;

    const struct {
        std::string_view written;
        std::optional<Parts> due;
    } written[] = {
        {"2026-11-19", Parts{.year = 2026, .month = 11, .day = 19}},
        {"2026-11-19 09:30", Parts{.year = 2026, .month = 11, .day = 19, .hour = 9, .minute = 30}},
        {"", std::nullopt},
        {"next week", std::nullopt},
    };
    for (const auto& c : written) {
        Reminder reminder{.due = Parts{.year = 2025, .month = 1, .day = 1}};
        Ek::set_reminder(reminder, {{"due", std::string(c.written)}});
        EXPECT_EQ(reminder.due, c.due) << c.written;
    }

    Reminder reminder;
    Ek::set_reminder(reminder,
                     {{"title", "Pay"}, {"done", "yes"}, {"url", "x"}, {"notes", "n"}, {"list", "Home"}});
    EXPECT_EQ(reminder, (Reminder{.title = "Pay", .completed = true, .url = "x", .notes = "n"}));
}

TEST_F(OverTheCalendarStore, AnOccurrenceIsFoundADayEitherSideInItsCalendar) {
    store->events_kept = weekly("M1", at(2026, 11, 11, 10), 3);
    auto midnight = weekly("N1", at(2026, 11, 18), 1);
    store->events_kept.insert(store->events_kept.end(), midnight.begin(), midnight.end());

    const struct {
        std::string_view id;
        std::optional<std::string> occurrence;
        std::optional<base::WallTime> found;  // the start of what is found; none for nothing
    } cases[] = {
        {"M1", "2026-11-18T10:00", at(2026, 11, 18, 10)},
        {"M1", "2026-11-25 10:00", at(2026, 11, 25, 10)},
        {"M1", "2026-11-18", std::nullopt},
        {"M1", "2026-11-19T10:00", std::nullopt},
        {"N1", "2026-11-18", at(2026, 11, 18)},
        {"M1", "next time", at(2026, 11, 11, 10)},
        {"M1", std::nullopt, at(2026, 11, 11, 10)},
        {"gone", "2026-11-18T10:00", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = ek.event(c.id, c.occurrence).value();
        EXPECT_EQ(found ? found->start : std::nullopt, c.found) << c.id << " " << c.occurrence.value_or("-");
    }

    store->windows.clear();
    store->calls.clear();
    ASSERT_TRUE(ek.event("M1", "2026-11-18T10:00").value());
    EXPECT_EQ(store->calls, (std::vector<std::string>{"item M1", "events W1"}));
    EXPECT_EQ(store->windows, (std::vector{std::pair{at(2026, 11, 17, 10), at(2026, 11, 19, 10)}}));

    // A reminder is no event, an event no reminder, and an event without a calendar has no occurrences.
    store->reminders_kept = {Reminder{.id = "R1"}};
    EXPECT_FALSE(ek.event("R1", std::nullopt).value());
    EXPECT_FALSE(ek.reminder("M1").value());
    EXPECT_EQ(ek.reminder("R1").value()->id, "R1");
    store->events_kept = {Event{.id = "L1", .start = at(2026, 11, 18, 10)}};
    EXPECT_FALSE(ek.event("L1", "2026-11-18T10:00").value());
    EXPECT_TRUE(ek.event("L1", std::nullopt).value());
}

TEST_F(OverTheCalendarStore, EventsComeByStartAndNoCalendarsAsksNothing) {
    const Span span{Civil{2026, 11, 18, 0, 0, false}, Civil{2026, 11, 19, 0, 0, false}};
    const EventStore::Wanted all{.keep = [](const Event&) { return true; }, .most = 10};
    EXPECT_TRUE(ek.events({}, span, all).value().empty());
    EXPECT_TRUE(store->calls.empty());

    store->events_kept = {
        Event{.id = "late", .calendar = kHomeCalendar, .start = at(2026, 11, 18, 15)},
        Event{.id = "first", .calendar = kHomeCalendar, .start = at(2026, 11, 18, 9)},
        Event{.id = "second", .calendar = kHomeCalendar, .start = at(2026, 11, 18, 9)},
        Event{.id = "early", .calendar = kHomeCalendar, .start = at(2026, 11, 18, 8)},
    };
    const auto events = ek.events({kHomeCalendar}, span, all);
    ASSERT_TRUE(events);
    std::vector<std::string> ids;
    for (const Event& event : *events)
        ids.push_back(event.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"early", "first", "second", "late"}));
    EXPECT_EQ(store->windows.back(), (std::pair{at(2026, 11, 18), at(2026, 11, 19)}));
}

TEST_F(OverTheCalendarStore, RemindersThatNeverComeAreRefusedAfterThirtySeconds) {
    store->hold_reminders = true;
    const base::Instant start = clock.now();
    std::expected<std::vector<Item>, std::string> fetched;
    std::jthread waiting{[&] { fetched = ek.reminders({kHomeCalendar}, {{"H1", "Home"}}); }};
    ASSERT_TRUE(clock.await_waiting(1));
    EXPECT_EQ(clock.next_deadline(), start + 30s);
    clock.advance(30s);
    waiting.join();
    EXPECT_EQ(fetched, std::unexpected(std::string("Reminders did not answer in time.")));

    // The store answers at last, twice: both lists are dropped.
    ASSERT_EQ(store->fetches.size(), 1u);
    store->fetches.front()(std::vector{Reminder{.id = "R1"}});
    store->fetches.front()(std::nullopt);
}

TEST_F(OverTheCalendarStore, TheFirstListOfRemindersIsTheAnswer) {
    store->hold_reminders = true;
    std::expected<std::vector<Item>, std::string> fetched;
    std::jthread waiting{[&] { fetched = ek.reminders({kHomeCalendar}, {{"H1", "Home"}}); }};
    ASSERT_TRUE(clock.await_waiting(1));
    store->fetches.front()(std::vector{Reminder{.id = "R1", .title = "Pay", .calendar = kHomeCalendar}});
    store->fetches.front()(std::vector{Reminder{.id = "R2"}});
    waiting.join();
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_EQ(fetched->front().shelf, "Home");

    // No reminders at all is an empty list; a store that lets the completion go ends the wait at once.
    store->fetches.clear();
    std::jthread none{[&] { fetched = ek.reminders({kHomeCalendar}, {}); }};
    ASSERT_TRUE(clock.await_waiting(1));
    store->fetches.front()(std::nullopt);
    none.join();
    EXPECT_EQ(fetched, std::vector<Item>{});

    store->fetches.clear();
    std::jthread dropped{[&] { fetched = ek.reminders({kHomeCalendar}, {}); }};
    ASSERT_TRUE(clock.await_waiting(1));
    store->fetches.clear();
    dropped.join();
    EXPECT_EQ(fetched, std::unexpected(std::string("Reminders did not answer in time.")));
}

TEST_F(OverTheCalendarStore, ANewItemGoesToItsShelfOrTheDefault) {
    store->calendars_of = {std::vector{kWorkCloud}, std::vector{kHomeCalendar}};
    store->defaults = {kWorkCloud, std::nullopt};
    EXPECT_EQ(ek.calendar(Entity::events, std::nullopt), kWorkCloud);
    EXPECT_EQ(ek.calendar(Entity::reminders, Shelf{.name = "Home", .id = "H1"}), kHomeCalendar);

    const struct {
        Entity entity;
        std::optional<Shelf> shelf;
        std::string_view refusal;
    } refused[] = {
        {Entity::reminders, std::nullopt,
         "\x1fno_means\x1fNothing was made: their Reminders has no list to put it in."},
        {Entity::events, Shelf{.name = "Gone", .id = "G"},
         "\x1fno_means\x1fNothing was made: their Calendar has no calendar to put it in."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ek.calendar(c.entity, c.shelf), std::unexpected(std::string(c.refusal))) << c.refusal;
}

}  // namespace
}  // namespace computer::records::mac
