// The Mac's calendar store: the member's calendars, events, reminder lists and reminders, and the member's
// permission, which they give separately for events and for reminders.
//
// Everything crosses as plain facts: instants for the moments the store keeps as instants (an event's start,
// a completion), `DateParts` for a reminder's due date. The Mac's implementation finds an event it is handed
// again by its identifier and its occurrence, so a fact read in one call can be saved or removed in another.
// Each call answers the framework's own words when the store fails.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "mac/date_parts.hpp"
#include "mac/installed.hpp"

namespace mac {

struct EventStore {
    // What the member is asked to let this program use; the framework's entity type numbers.
    enum class Entity { events = 0, reminders = 1 };
    // How much of a repeating event a save or a removal reaches: the one occurrence handed over, or it and
    // every later one. The framework's numbers.
    enum class Span { this_event = 0, future_events = 1 };

    // A calendar of events or a list of reminders.
    struct Calendar {
        std::string id;
        std::string title;
        // The title of the account it belongs to; empty when it has none.
        std::string source;
        // Whether it takes new and changed items.
        bool writable = true;
        bool operator==(const Calendar&) const = default;
    };

    // How often a repeating event comes back: the framework's frequency (0 daily, 1 weekly, 2 monthly,
    // 3 yearly) and how many of those apart.
    struct Rule {
        int frequency = 0;
        long interval = 1;
        bool operator==(const Rule&) const = default;
    };

    struct Attendee {
        std::string name;
        // The resource specifier of the attendee's URL: the address itself for a mail address; empty when
        // there is none.
        std::string url;
        // The framework's participant status (2 accepted, 3 declined, 4 tentative, others unanswered).
        int status = 0;
        // The attendee is the member.
        bool me = false;
        bool operator==(const Attendee&) const = default;
    };

    struct Event {
        // Empty for an event the store has not saved yet.
        std::string id;
        std::string title;
        std::optional<Calendar> calendar;
        std::optional<base::WallTime> start, end;
        bool all_day = false;
        std::string location;
        // The URL's text; a text the framework cannot read as a URL is saved as none.
        std::string url;
        std::string notes;
        // The first recurrence rule; none for an event that does not repeat.
        std::optional<Rule> rule;
        // The start of this occurrence of a repeating event, when the store says.
        std::optional<base::WallTime> occurrence;
        std::string organiser;
        std::vector<Attendee> attendees;
        bool operator==(const Event&) const = default;
    };

    struct Reminder {
        // Empty for a reminder the store has not saved yet.
        std::string id;
        std::string title;
        std::optional<Calendar> calendar;
        bool completed = false;
        std::optional<DateParts> due;
        // The framework's priority: 0 none, 1 the highest to 9 the lowest.
        int priority = 0;
        std::string url;
        std::optional<base::WallTime> completion;
        std::string notes;
        bool operator==(const Reminder&) const = default;
    };

    // What an identifier names: nothing, an event or a reminder.
    using Found = std::variant<std::monostate, Event, Reminder>;
    // Called on a thread of the store's with the reminders (none when the store had none to give); it may be
    // called late, more than once or never.
    using RemindersDone = std::function<void(std::optional<std::vector<Reminder>>)>;

    virtual ~EventStore() = default;
    // The member's permission for the entity as the framework numbers it (0 not asked yet, 1 restricted,
    // 2 denied, 3 full access, 4 adding only); never asks.
    virtual int status(Entity entity) = 0;
    // Shows the system's own question for full access to the entity. `done` is called on a thread of the
    // system's with whether access was granted, late, more than once or never; the permission itself is read
    // again through `status`.
    virtual void request(Entity entity, std::function<void(bool granted)> done) = 0;

    // Every calendar of the entity, in the store's order.
    virtual std::expected<std::vector<Calendar>, std::string> calendars(Entity entity) = 0;
    // The calendar or list of that identifier, of either entity.
    virtual std::expected<std::optional<Calendar>, std::string> calendar(std::string_view id) = 0;
    // Where the store puts a new item of the entity when nobody says; none when it has no such calendar.
    virtual std::expected<std::optional<Calendar>, std::string> default_calendar(Entity entity) = 0;
    // Which events a caller wants: those `keep` takes (each occurrence of a repeating event is put to it
    // apart), and of one repeating event no more than its first `most` that it takes, by their starts. A
    // repeating event is gone through only as far as that, however often it comes back. `words_only` says
    // that `keep` reads nothing but an event's title, location and notes, which every occurrence shares
    // but one kept apart: a repeating event whose words it does not take is then not gone through at all.
    struct Wanted {
        std::function<bool(const Event&)> keep;
        std::size_t most = 0;
        bool words_only = false;
    };

    // The events of those calendars, each occurrence of a repeating one apart, that lie between the two
    // instants and are wanted, in the store's order.
    virtual std::expected<std::vector<Event>, std::string> events(const std::vector<Calendar>& calendars,
                                                                  base::WallTime since, base::WallTime until,
                                                                  const Wanted& wanted) = 0;
    // The event (its first occurrence) or reminder of that identifier.
    virtual std::expected<Found, std::string> item(std::string_view id) = 0;
    // Starts fetching the reminders of those lists; `done` gets them.
    virtual std::expected<void, std::string> reminders(const std::vector<Calendar>& lists,
                                                       RemindersDone done) = 0;
    // Saves the event (a new one when it has no identifier) and commits at once; the event as the store
    // holds it afterwards.
    virtual std::expected<Event, std::string> save(const Event& event, Span span) = 0;
    // Removes the event and commits at once.
    virtual std::expected<void, std::string> remove(const Event& event, Span span) = 0;
    // The same for a reminder.
    virtual std::expected<Reminder, std::string> save(const Reminder& reminder) = 0;
    virtual std::expected<void, std::string> remove(const Reminder& reminder) = 0;
};

template <>
std::unique_ptr<EventStore> built_in<EventStore>();

inline EventStore& event_store() {
    return Slot<EventStore>::get();
}

}  // namespace mac
