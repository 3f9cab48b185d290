// Calendar and Reminders as `ThisMac` answers them, over the calendar store: listing and reading events and
// reminders, and making, changing and removing them, each saved and committed at once and read back as the
// store holds it afterwards.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/item.hpp"
#include "computer/records/mac/ek.hpp"
#include "computer/records/place.hpp"

namespace computer::records::mac {

// A record that went between the front's read and the write.
inline constexpr std::string_view kEventGone = "That event is not in Calendar any more.";
inline constexpr std::string_view kReminderGone = "That reminder is not in Reminders any more.";
inline constexpr std::string_view kNotPutIn = "That is not put into anything.";

// How many days a listing of events without a window looks ahead from today.
inline constexpr std::int64_t kEventDays = 14;

// The calendar store's entity of Calendar (events) or Reminders.
EventStore::Entity entity_of(Place kind);

class Calendars {
public:
    // `clock` tells today and times the wait for reminders.
    Calendars(EventStore& store, base::Clock& clock) : store_(store), clock_(clock), ek_(store, clock) {}

    std::expected<std::vector<Shelf>, std::string> shelves(Place kind);
    // At most `most` events (by start) or reminders (open ones by due date, the undated last, then the done
    // ones, the latest done first) of the shelf, else of every calendar or list, whose words hold `query`.
    // Events lie in the window; without one, from today 00:00 to 00:00 `kEventDays` days on.
    std::expected<std::vector<Item>, std::string> items(Place kind, const std::optional<Shelf>& shelf,
                                                        const std::optional<Span>& span,
                                                        std::string_view query, std::size_t most);
    // The event (its occurrence as it was asked) or reminder; nothing when it is not there.
    std::expected<std::optional<Item>, std::string> item(Place kind, std::string_view id,
                                                         const std::optional<std::string>& occurrence);
    std::expected<Item, std::string> create(Place kind, const std::optional<Shelf>& shelf,
                                            const Fields& fields);
    // A named occurrence changes or goes alone; a repeating event named without one, with every later
    // occurrence.
    std::expected<Item, std::string> change(Place kind, const Item& item, const Fields& fields);
    std::expected<void, std::string> remove(Place kind, const Item& item);

private:
    // The calendars of the shelf (none when it is gone), else every one of the entity.
    std::expected<std::vector<EventStore::Calendar>, std::string> within(EventStore::Entity entity,
                                                                         const std::optional<Shelf>& shelf);
    std::expected<Names, std::string> names(EventStore::Entity entity);

    EventStore& store_;
    base::Clock& clock_;
    Ek ek_;
};

}  // namespace computer::records::mac
