// This build's calendar store over the desktop's shared store (Evolution Data Server), started on demand on
// the test's own session bus (tests/support/desktop-session); what each call wrote is read back by a second
// client of the store (tests/support/shared_store.hpp). The local zone is Berlin's, so that the store's zones
// and the C library's clock are both at work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "mac/event_store.hpp"
#include "support/local_zone.hpp"
#include "support/memory.hpp"
#include "support/shared_store.hpp"

namespace mac {
namespace {

using test_support::at;
using Entity = EventStore::Entity;
using Event = EventStore::Event;
using Reminder = EventStore::Reminder;
using Span = EventStore::Span;

// A weekly stand-up at 10:00 in Berlin from Wednesday 2 December 2026, laid by the second client.
constexpr std::string_view kWeekly =
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20261201T000000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20261202T100000\r\nDTEND;TZID=Europe/Berlin:20261202T110000\r\n"
    "RRULE:FREQ=WEEKLY\r\nSUMMARY:Standup\r\nLOCATION:Room 4\r\n"
    "ORGANIZER;CN=Grace:mailto:grace@example.com\r\n"
    "ATTENDEE;CN=Ada;PARTSTAT=ACCEPTED:mailto:ada@example.com\r\n"
    "ATTENDEE;PARTSTAT=TENTATIVE:mailto:bob@example.com\r\nEND:VEVENT\r\n";

class DesktopCalendarStore : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = test_support::SharedStore::open();
        ASSERT_TRUE(opened) << opened.error();
        peer = std::move(*opened);
    }

    // The default calendar or task list, as the store lists it.
    EventStore::Calendar personal(Entity entity) {
        auto found = store->default_calendar(entity);
        EXPECT_TRUE(found && *found) << (found ? "none" : found.error());
        return found && *found ? **found : EventStore::Calendar{};
    }

    // The events of the default calendar in December 2026 and January 2027.
    std::vector<Event> winter() { return between(at(2026, 12, 1), at(2027, 2, 1)); }

    std::vector<Event> between(base::WallTime since, base::WallTime until,
                               EventStore::Wanted wanted = {.keep = [](const Event&) { return true; },
                                                            .most = 1000}) {
        auto found = store->events({personal(Entity::events)}, since, until, wanted);
        EXPECT_TRUE(found) << found.error();
        return found ? *found : std::vector<Event>{};
    }

    static std::vector<base::WallTime> starts(const std::vector<Event>& events) {
        std::vector<base::WallTime> out;
        for (const Event& event : events)
            out.push_back(event.start.value_or(base::WallTime{}));
        return out;
    }

    static std::vector<std::string> titles(const std::vector<Event>& events) {
        std::vector<std::string> out;
        for (const Event& event : events)
            out.push_back(event.title);
        return out;
    }

    test_support::LocalZone zone{"Europe/Berlin"};
    std::unique_ptr<test_support::SharedStore> peer;
    std::unique_ptr<EventStore> store = built_in<EventStore>();
};

TEST_F(DesktopCalendarStore, IsOpenWhileTheStoreAnswersAndListsItsCalendarsAndLists) {
    EXPECT_EQ(store->status(Entity::events), 3);
    EXPECT_EQ(store->status(Entity::reminders), 3);
    std::optional<bool> granted;
    store->request(Entity::reminders, [&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, true);

    const EventStore::Calendar calendar = personal(Entity::events);
    EXPECT_EQ(
        calendar,
        (EventStore::Calendar{
            .id = peer->calendar(), .title = "Personal", .source = "On This Computer", .writable = true}));
    const auto calendars = store->calendars(Entity::events);
    ASSERT_TRUE(calendars) << calendars.error();
    EXPECT_NE(std::ranges::find(*calendars, calendar), calendars->end());
    // The contacts' birthdays are a calendar of the store's own making, which takes no changes.
    const auto birthdays =
        std::ranges::find(*calendars, "Birthdays & Anniversaries", &EventStore::Calendar::title);
    ASSERT_NE(birthdays, calendars->end());
    EXPECT_FALSE(birthdays->writable);

    const auto lists = store->calendars(Entity::reminders);
    ASSERT_TRUE(lists) << lists.error();
    ASSERT_EQ(lists->size(), 1u);
    EXPECT_EQ(lists->front().id, peer->tasks());
    EXPECT_EQ(store->calendar(peer->tasks()).value(), lists->front());
    EXPECT_EQ(store->calendar("no-such-calendar").value(), std::nullopt);
}

TEST_F(DesktopCalendarStore, MakesReadsChangesAndRemovesAnEvent) {
    const auto made = store->save(Event{.title = "Dentist",
                                        .calendar = personal(Entity::events),
                                        .start = at(2026, 12, 18, 9, 30),
                                        .end = at(2026, 12, 18, 10, 30),
                                        .location = "Harley Street",
                                        .url = "https://example.com/visit",
                                        .notes = "Bring the forms"},
                                  Span::this_event);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->id.starts_with(peer->calendar() + "/"));
    EXPECT_EQ(made->title, "Dentist");
    EXPECT_EQ(made->start, at(2026, 12, 18, 9, 30));
    EXPECT_EQ(made->end, at(2026, 12, 18, 10, 30));
    EXPECT_FALSE(made->all_day);
    EXPECT_EQ(made->location, "Harley Street");
    EXPECT_EQ(made->url, "https://example.com/visit");
    EXPECT_EQ(made->notes, "Bring the forms");
    EXPECT_EQ(made->rule, std::nullopt);

    // Kept at the local time, in the local zone, which the calendar now knows.
    const auto kept = peer->events_with("SUMMARY:Dentist");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("DTSTART;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20261218T093000"),
              std::string::npos)
        << kept[0];
    EXPECT_NE(kept[0].find("LOCATION:Harley Street"), std::string::npos);
    EXPECT_NE(kept[0].find("DESCRIPTION:Bring the forms"), std::string::npos);

    EXPECT_EQ(winter(), std::vector{*made});
    EXPECT_EQ(store->item(made->id), EventStore::Found{*made});

    Event moved = *made;
    moved.title = "Dentist, later";
    moved.start = at(2026, 12, 18, 14, 0);
    moved.end = at(2026, 12, 18, 15, 0);
    moved.notes.clear();
    const auto changed = store->save(moved, Span::this_event);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(*changed, moved);
    const auto again = peer->events_with("SUMMARY:Dentist\\, later");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find("20261218T140000"), std::string::npos) << again[0];
    EXPECT_EQ(again[0].find("DESCRIPTION"), std::string::npos) << again[0];

    ASSERT_TRUE(store->remove(*changed, Span::this_event));
    EXPECT_TRUE(peer->events().empty());
    EXPECT_EQ(store->item(made->id), EventStore::Found{});
    EXPECT_EQ(store->remove(*changed, Span::this_event).error(), "That event is not in the calendar store.");
}

TEST_F(DesktopCalendarStore, AnAllDayEventKeepsItsDaysAndEndsWithinItsLastOne) {
    const auto made = store->save(Event{.title = "Trip",
                                        .calendar = personal(Entity::events),
                                        .start = at(2026, 12, 20),
                                        .end = at(2026, 12, 21, 23, 59),
                                        .all_day = true},
                                  Span::this_event);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->all_day);
    EXPECT_EQ(made->start, at(2026, 12, 20));
    EXPECT_EQ(made->end, at(2026, 12, 21, 23, 59) + std::chrono::seconds{59});
    const auto kept = peer->events_with("SUMMARY:Trip");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("DTSTART;VALUE=DATE:20261220"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("DTEND;VALUE=DATE:20261222"), std::string::npos) << kept[0];
}

TEST_F(DesktopCalendarStore, ARepeatingEventChangesOneOccurrenceThoseAfterItOrAll) {
    const std::string uid = peer->add_event(kWeekly);
    ASSERT_EQ(uid, "weekly-1");
    const std::string id = peer->calendar() + "/weekly-1";

    auto listed = winter();
    ASSERT_EQ(listed.size(), 9u);  // Wednesdays from 2 December to 27 January
    for (const Event& one : listed) {
        EXPECT_EQ(one.id, id);
        EXPECT_EQ(one.rule, (EventStore::Rule{.frequency = 1, .interval = 1}));
        EXPECT_EQ(one.occurrence, one.start);
        EXPECT_EQ(one.organiser, "Grace");
        EXPECT_EQ(one.attendees,
                  (std::vector<EventStore::Attendee>{{.name = "Ada", .url = "ada@example.com", .status = 2},
                                                     {.name = "", .url = "bob@example.com", .status = 4}}));
    }
    EXPECT_EQ(listed[1].start, at(2026, 12, 9, 10, 0));
    EXPECT_EQ(listed[1].end, at(2026, 12, 9, 11, 0));
    // The event itself is its first occurrence.
    const auto master = store->item(id);
    ASSERT_TRUE(master) << master.error();
    ASSERT_TRUE(std::holds_alternative<Event>(*master));
    EXPECT_EQ(std::get<Event>(*master).start, at(2026, 12, 2, 10, 0));

    // One occurrence: moved and renamed alone, the others as they were.
    Event second = listed[1];
    second.title = "Standup, moved";
    second.start = at(2026, 12, 9, 12, 0);
    second.end = at(2026, 12, 9, 13, 0);
    const auto changed = store->save(second, Span::this_event);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->title, "Standup, moved");
    EXPECT_EQ(changed->occurrence, at(2026, 12, 9, 10, 0));
    EXPECT_EQ(changed->start, at(2026, 12, 9, 12, 0));
    const auto detached = peer->events_with("RECURRENCE-ID");
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_NE(detached[0].find("SUMMARY:Standup\\, moved"), std::string::npos) << detached[0];
    EXPECT_NE(detached[0].find("RECURRENCE-ID;TZID=Europe/Berlin:20261209T100000"), std::string::npos)
        << detached[0];
    EXPECT_EQ(detached[0].find("RRULE"), std::string::npos) << detached[0];
    listed = winter();
    ASSERT_EQ(listed.size(), 9u);
    EXPECT_EQ(titles(listed)[1], "Standup, moved");
    EXPECT_EQ(std::ranges::count(titles(listed), "Standup"), 8);
    EXPECT_EQ(listed[1].occurrence, at(2026, 12, 9, 10, 0));

    // One occurrence removed alone.
    ASSERT_TRUE(store->remove(listed[2], Span::this_event));
    listed = winter();
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed[2].start, at(2026, 12, 23, 10, 0));

    // From one occurrence on: the store ends the event before it and goes on with a new one.
    Event later = listed[4];
    ASSERT_EQ(later.start, at(2027, 1, 6, 10, 0));
    later.title = "Standup, new year";
    const auto split = store->save(later, Span::future_events);
    ASSERT_TRUE(split) << split.error();
    EXPECT_NE(split->id, id);
    EXPECT_EQ(split->title, "Standup, new year");
    EXPECT_EQ(split->start, at(2027, 1, 6, 10, 0));
    EXPECT_EQ(peer->events_with("UNTIL=").size(), 1u);
    listed = winter();
    EXPECT_EQ(titles(listed), (std::vector<std::string>{"Standup", "Standup, moved", "Standup", "Standup",
                                                        "Standup, new year", "Standup, new year",
                                                        "Standup, new year", "Standup, new year"}));

    // The whole event, named by itself: every occurrence left of it goes.
    ASSERT_TRUE(store->remove(std::get<Event>(*master), Span::future_events));
    listed = winter();
    EXPECT_EQ(titles(listed), (std::vector<std::string>(4, "Standup, new year")));
}

TEST_F(DesktopCalendarStore, ChangingTheWholeRepeatingEventChangesEveryOccurrence) {
    ASSERT_EQ(peer->add_event(kWeekly), "weekly-1");
    const auto master = store->item(peer->calendar() + "/weekly-1");
    ASSERT_TRUE(master && std::holds_alternative<Event>(*master));
    Event renamed = std::get<Event>(*master);
    renamed.title = "Weekly review";
    const auto changed = store->save(renamed, Span::future_events);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->title, "Weekly review");
    EXPECT_EQ(titles(winter()), std::vector<std::string>(9, "Weekly review"));
    // The rule and the people stay as the store kept them.
    const auto kept = peer->events_with("SUMMARY:Weekly review");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("RRULE:FREQ=WEEKLY"), std::string::npos);
    EXPECT_NE(kept[0].find("ATTENDEE"), std::string::npos);
}

TEST_F(DesktopCalendarStore, MakesCompletesAndRemovesAReminder) {
    const EventStore::Calendar list = personal(Entity::reminders);
    const auto made = store->save(Reminder{.title = "Call the bank",
                                           .calendar = list,
                                           .due = DateParts{.year = 2026, .month = 12, .day = 18},
                                           .priority = 1,
                                           .url = "https://bank.example.com",
                                           .notes = "About the loan"});
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->id.starts_with(peer->tasks() + "/"));
    EXPECT_FALSE(made->completed);
    EXPECT_EQ(made->due, (DateParts{.year = 2026, .month = 12, .day = 18}));
    EXPECT_EQ(made->priority, 1);
    EXPECT_EQ(made->notes, "About the loan");
    auto kept = peer->todos_with("SUMMARY:Call the bank");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("DUE;VALUE=DATE:20261218"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("PRIORITY:1"), std::string::npos) << kept[0];

    Reminder done = *made;
    done.completed = true;
    done.due = DateParts{.year = 2026, .month = 12, .day = 18, .hour = 17, .minute = 30};
    done.priority = 0;
    const auto changed = store->save(done);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(changed->completed);
    EXPECT_TRUE(changed->completion);
    EXPECT_EQ(changed->due, done.due);
    EXPECT_EQ(changed->priority, 0);
    kept = peer->todos_with("SUMMARY:Call the bank");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("STATUS:COMPLETED"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("COMPLETED:"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("DUE:20261218T173000"), std::string::npos) << kept[0];
    EXPECT_EQ(kept[0].find("PRIORITY"), std::string::npos) << kept[0];

    // The fetch comes on a thread of the store's.
    std::promise<std::optional<std::vector<Reminder>>> fetched;
    ASSERT_TRUE(store->reminders({list}, [&](auto reminders) { fetched.set_value(std::move(reminders)); }));
    const auto reminders = fetched.get_future().get();
    ASSERT_TRUE(reminders);
    EXPECT_EQ(*reminders, std::vector{*changed});

    ASSERT_TRUE(store->remove(*changed));
    EXPECT_TRUE(peer->todos().empty());
    EXPECT_EQ(store->item(changed->id), EventStore::Found{});
}

TEST_F(DesktopCalendarStore, IdentifiersThatNameNothingFindNothingAndChangeNothing) {
    ASSERT_EQ(peer->add_event(kWeekly), "weekly-1");
    const auto before = peer->events();
    for (const std::string& id : std::vector<std::string>{
             "", "weekly-1", "/weekly-1", peer->calendar() + "/", peer->calendar() + "/nope",
             "no-such-calendar/weekly-1", peer->tasks() + "/weekly-1"}) {
        const auto found = store->item(id);
        ASSERT_TRUE(found) << id << ": " << found.error();
        EXPECT_EQ(*found, EventStore::Found{}) << id;
        EXPECT_FALSE(store->save(Event{.id = id, .title = "x", .start = at(2026, 12, 2)}, Span::this_event))
            << id;
        EXPECT_FALSE(store->remove(Event{.id = id}, Span::future_events)) << id;
    }
    // An occurrence the event does not have.
    const auto master = store->item(peer->calendar() + "/weekly-1");
    ASSERT_TRUE(master && std::holds_alternative<Event>(*master));
    Event missing = std::get<Event>(*master);
    missing.occurrence = at(2026, 12, 10, 10, 0);
    EXPECT_EQ(store->save(missing, Span::this_event).error(),
              "That occurrence is not in the calendar store.");
    EXPECT_EQ(store->remove(missing, Span::this_event).error(),
              "That occurrence is not in the calendar store.");
    // A new event needs a calendar that is there and a start.
    EXPECT_EQ(store->save(Event{.title = "x", .start = at(2026, 12, 2)}, Span::this_event).error(),
              "That calendar is not in the calendar store.");
    EXPECT_EQ(
        store->save(Event{.title = "x", .calendar = personal(Entity::events)}, Span::this_event).error(),
        "The event has no start date.");
    EXPECT_EQ(peer->events(), before);
}

TEST_F(DesktopCalendarStore, AnEventWhoseRuleTheStoreCannotReadReadsAsOneThatDoesNotRepeat) {
    ASSERT_FALSE(peer->add_event("BEGIN:VEVENT\r\nUID:odd-1\r\nDTSTAMP:20261201T000000Z\r\n"
                                 "DTSTART:20261203T090000Z\r\nDTEND:20261203T100000Z\r\n"
                                 "RRULE:FREQ=FORTNIGHTLY;COUNT=x\r\nSUMMARY:Odd\r\nEND:VEVENT\r\n")
                     .empty());
    const auto listed = winter();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, "Odd");
    EXPECT_EQ(listed[0].rule, std::nullopt);
    EXPECT_EQ(listed[0].occurrence, std::nullopt);
    EXPECT_EQ(listed[0].start, base::WallTime{std::chrono::sys_days{std::chrono::year{2026} / 12 / 3}} +
                                   std::chrono::hours{9});
}

TEST_F(DesktopCalendarStore, AnEventRepeatingEveryMinuteIsGoneThroughOnlyAsFarAsWanted) {
    ASSERT_FALSE(peer->add_event("BEGIN:VEVENT\r\nUID:minutely-1\r\nDTSTAMP:20261201T000000Z\r\n"
                                 "DTSTART;TZID=Europe/Berlin:20261201T090000\r\n"
                                 "DTEND;TZID=Europe/Berlin:20261201T090100\r\n"
                                 "RRULE:FREQ=MINUTELY\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n")
                     .empty());
    // A year holds half a million of them; the first 101 are all a listing asks for.
    test_support::forget_peak(::getpid());
    const std::int64_t before = test_support::peak_memory(::getpid());
    const auto year =
        between(at(2026, 12, 1), at(2027, 12, 1), {.keep = [](const Event&) { return true; }, .most = 101});
    EXPECT_LT(test_support::peak_memory(::getpid()) - before, std::int64_t{64} << 20);
    ASSERT_EQ(year.size(), 101u);
    EXPECT_EQ(year.front().start, at(2026, 12, 1, 9, 0));
    EXPECT_EQ(year.front().end, at(2026, 12, 1, 9, 1));
    EXPECT_EQ(year.back().start, at(2026, 12, 1, 10, 40));
    for (const Event& one : year) {
        EXPECT_EQ(one.title, "Tick");
        EXPECT_EQ(one.occurrence, one.start);
    }

    // Those not wanted are passed over on the way to the ones that are: here one an hour.
    const auto hourly =
        between(at(2026, 12, 2), at(2027, 12, 1),
                {.keep =
                     [](const Event& one) {
                         return one.start && (*one.start - at(2026, 12, 1)) % std::chrono::hours{1} ==
                                                 std::chrono::minutes{30};
                     },
                 .most = 3});
    EXPECT_EQ(starts(hourly),
              (std::vector{at(2026, 12, 2, 0, 30), at(2026, 12, 2, 1, 30), at(2026, 12, 2, 2, 30)}));

    // Wanted by words alone: one occurrence renamed and kept apart is found by its own words, and the
    // others, which all have the event's words, are not made at all.
    Event renamed = year[1];
    renamed.title = "Tock";
    const auto saved = store->save(renamed, Span::this_event);
    ASSERT_TRUE(saved) << saved.error();
    int asked = 0;
    const auto tock = between(at(2026, 12, 1), at(2027, 12, 1),
                              {.keep =
                                   [&](const Event& one) {
                                       ++asked;
                                       return one.title == "Tock";
                                   },
                               .most = 101,
                               .words_only = true});
    EXPECT_EQ(titles(tock), std::vector<std::string>{"Tock"});
    EXPECT_EQ(starts(tock), std::vector{at(2026, 12, 1, 9, 1)});
    EXPECT_LT(asked, 10);
}

TEST_F(DesktopCalendarStore, RepeatingEventsComeAsTheirRulesSay) {
    const struct {
        std::string_view what;
        std::string_view lines;
        std::vector<base::WallTime> starts;
    } cases[] = {
        {"a count, a date left out and one added",
         "DTSTART;TZID=Europe/Berlin:20261207T080000\r\nDTEND;TZID=Europe/Berlin:20261207T083000\r\n"
         "RRULE:FREQ=DAILY;COUNT=4\r\nEXDATE;TZID=Europe/Berlin:20261208T080000\r\n"
         "RDATE;TZID=Europe/Berlin:20261220T150000\r\n",
         {at(2026, 12, 7, 8), at(2026, 12, 9, 8), at(2026, 12, 10, 8), at(2026, 12, 20, 15)}},
        {"every other week until a day, which it reaches",
         "DTSTART:20261202T090000Z\r\nDTEND:20261202T100000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL="
         "20261230\r\n",
         {at(2026, 12, 2, 10), at(2026, 12, 16, 10), at(2026, 12, 30, 10)}},
        {"two days a week, and the day it began on, which is neither",
         "DTSTART;TZID=Europe/Berlin:20261201T180000\r\nDTEND;TZID=Europe/Berlin:20261201T190000\r\n"
         "RRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20261211T000000Z\r\n",
         {at(2026, 12, 1, 18), at(2026, 12, 3, 18), at(2026, 12, 7, 18), at(2026, 12, 10, 18)}},
        {"a floating time, on the local clock, and one begun before the window that lasts into it",
         "DTSTART:20261130T230000\r\nDTEND:20261201T010000\r\nRRULE:FREQ=DAILY;COUNT=2\r\n",
         {at(2026, 11, 30, 23), at(2026, 12, 1, 23)}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string uid = "rule-" + std::to_string(++n);
        ASSERT_EQ(peer->add_event("BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T000000Z\r\n" +
                                  std::string(c.lines) + "SUMMARY:" + uid + "\r\nEND:VEVENT\r\n"),
                  uid);
        std::vector<Event> these;
        for (Event& one : winter())
            if (one.title == uid) these.push_back(std::move(one));
        EXPECT_EQ(starts(these), c.starts);
    }

    // A day alone comes back as a day alone.
    ASSERT_EQ(peer->add_event("BEGIN:VEVENT\r\nUID:yearly-1\r\nDTSTAMP:20261201T000000Z\r\n"
                              "DTSTART;VALUE=DATE:20251224\r\nDTEND;VALUE=DATE:20251226\r\n"
                              "RRULE:FREQ=YEARLY\r\nSUMMARY:Holidays\r\nEND:VEVENT\r\n"),
              "yearly-1");
    std::vector<Event> holidays;
    for (Event& one : winter())
        if (one.title == "Holidays") holidays.push_back(std::move(one));
    ASSERT_EQ(holidays.size(), 1u);
    EXPECT_TRUE(holidays[0].all_day);
    EXPECT_EQ(holidays[0].start, at(2026, 12, 24));
    EXPECT_EQ(holidays[0].end, at(2026, 12, 26) - std::chrono::seconds{1});
    EXPECT_EQ(holidays[0].occurrence, at(2026, 12, 24));
}

}  // namespace
}  // namespace mac
