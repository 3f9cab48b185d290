// Calendar and Reminders over the Mac's calendar store: calendars and lists as shelves, events and reminders
// as items, finding one by its identifier (and an occurrence), the calendar a new one goes into, and the
// checked fields written onto an event or a reminder before the caller saves it.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/item.hpp"
#include "mac/event_store.hpp"

namespace computer::records::mac {

using EventStore = ::mac::EventStore;

// How long a fetch of reminders may take before the store counts as silent.
inline constexpr std::chrono::seconds kRemindersWait{30};
inline constexpr std::string_view kRemindersLate = "Reminders did not answer in time.";
// Framed `no_means`. The app, the shelf noun: "Calendar", "calendar" or "Reminders", "list".
inline constexpr std::string_view kNowhereToPut = "Nothing was made: their {} has no {} to put it in.";

// A shelf's id to the name its listing shows.
using Names = std::unordered_map<std::string, std::string>;

class Ek {
public:
    // `clock` times the wait for reminders.
    Ek(EventStore& store, base::Clock& clock) : store_(store), clock_(clock) {}

    // The calendars (events) or lists (reminders) as shelves, in the store's order, their names made
    // distinct with their accounts.
    std::expected<std::vector<Shelf>, std::string> shelves(EventStore::Entity entity);
    static Names names(const std::vector<Shelf>& shelves);

    // The wanted events of those calendars in the window, by start; events that start together keep the
    // store's order. No calendars give no events, and the store is not asked.
    std::expected<std::vector<EventStore::Event>, std::string> events(
        const std::vector<EventStore::Calendar>& calendars, const Span& span,
        const EventStore::Wanted& wanted);
    // The event of that id; with an occurrence that reads as a date, the occurrence of it starting then,
    // looked for a day either side in its calendar (a day alone means its midnight).
    std::expected<std::optional<EventStore::Event>, std::string> event(
        std::string_view id, const std::optional<std::string>& occurrence);
    std::expected<std::optional<EventStore::Reminder>, std::string> reminder(std::string_view id);
    // The reminders of those lists as items, or `kRemindersLate` when the store has not given them within
    // `kRemindersWait`; a list that comes after that, or again, is dropped.
    std::expected<std::vector<Item>, std::string> reminders(const std::vector<EventStore::Calendar>& lists,
                                                            const Names& names);
    // Where a new event or reminder goes: the shelf's calendar, else the store's default; `kNowhereToPut`
    // when there is none.
    std::expected<EventStore::Calendar, std::string> calendar(EventStore::Entity entity,
                                                              const std::optional<Shelf>& shelf);

    static Item event_item(const EventStore::Event& event, const Names& names);
    static Item reminder_item(const EventStore::Reminder& reminder, const Names& names);

    // The checked fields written onto the event or reminder in memory; saving is the caller's.
    static void set_event(EventStore::Event& event, const Fields& fields);
    static void set_reminder(EventStore::Reminder& reminder, const Fields& fields);

private:
    EventStore& store_;
    base::Clock& clock_;
};

}  // namespace computer::records::mac
