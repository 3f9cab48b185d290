#include "computer/records/mac/calendars.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "computer/records/mac/dates.hpp"
#include "computer/records/mac/named.hpp"

namespace computer::records::mac {
namespace {

using Entity = EventStore::Entity;
using Event = EventStore::Event;
using Reminder = EventStore::Reminder;

template <class T>
std::expected<T, std::string> refused(std::string_view text) {
    return std::unexpected(std::string(text));
}

// A named occurrence goes alone; a repeating event named without one takes its later occurrences along.
EventStore::Span span_for(const Item& item, const Event& event) {
    if (item.occurrence) return EventStore::Span::this_event;
    return event.rule ? EventStore::Span::future_events : EventStore::Span::this_event;
}

// Open reminders first, by due date with the undated last; then the done ones, the latest done first. Texts
// compare byte by byte, so a day alone comes before the same day with a time.
bool sooner(const Item& a, const Item& b) {
    const bool a_done = a.field("done") == "yes", b_done = b.field("done") == "yes";
    if (a_done != b_done) return b_done;
    if (a_done) return a.field("completed") > b.field("completed");
    const auto due = [](const Item& item) {
        const std::string_view text = item.field("due");
        return text.empty() ? std::string_view{"~"} : text;
    };
    return due(a) < due(b);
}

}  // namespace

Entity entity_of(Place kind) {
    return kind == Place::Reminders ? Entity::reminders : Entity::events;
}

std::expected<std::vector<EventStore::Calendar>, std::string> Calendars::within(
    Entity entity, const std::optional<Shelf>& shelf) {
    if (!shelf) return store_.calendars(entity);
    auto found = store_.calendar(shelf->id);
    if (!found) return std::unexpected(std::move(found.error()));
    // A calendar that is gone lists nothing, never everything.
    if (!*found) return std::vector<EventStore::Calendar>{};
    return std::vector{std::move(**found)};
}

std::expected<Names, std::string> Calendars::names(Entity entity) {
    auto shelves = ek_.shelves(entity);
    if (!shelves) return std::unexpected(std::move(shelves.error()));
    return Ek::names(*shelves);
}

std::expected<std::vector<Shelf>, std::string> Calendars::shelves(Place kind) {
    return ek_.shelves(entity_of(kind));
}

std::expected<std::vector<Item>, std::string> Calendars::items(Place kind, const std::optional<Shelf>& shelf,
                                                               const std::optional<Span>& span,
                                                               std::string_view query, std::size_t most) {
    const Entity entity = entity_of(kind);
    auto calendars = within(entity, shelf);
    if (!calendars) return std::unexpected(std::move(calendars.error()));
    if (kind == Place::Reminders && calendars->empty()) return std::vector<Item>{};
    auto names = this->names(entity);
    if (!names) return std::unexpected(std::move(names.error()));

    std::vector<Item> items;
    if (kind == Place::Calendar) {
        const Civil today = civil_of(clock_.wall());
        const Span window =
            span.value_or(Span{with_time(today, 0, 0), with_time(days_after(today, kEventDays), 0, 0)});
        // Those that hold the words, and no more of one repeating event than the listing can show.
        const EventStore::Wanted wanted{
            .keep =
                [&](const Event& event) {
                    return has(fmt::format("{} {} {}", event.title, event.location, event.notes), query);
                },
            .most = most,
            .words_only = true};
        auto events = ek_.events(*calendars, window, wanted);
        if (!events) return std::unexpected(std::move(events.error()));
        for (const Event& event : *events) {
            if (items.size() == most) break;
            items.push_back(Ek::event_item(event, *names));
        }
        return items;
    }

    auto fetched = ek_.reminders(*calendars, *names);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    for (Item& item : *fetched)
        if (has(fmt::format("{} {}", item.title, item.field("notes")), query))
            items.push_back(std::move(item));
    std::ranges::stable_sort(items, sooner);
    if (items.size() > most) items.resize(most);
    return items;
}

std::expected<std::optional<Item>, std::string> Calendars::item(
    Place kind, std::string_view id, const std::optional<std::string>& occurrence) {
    const Entity entity = entity_of(kind);
    if (kind == Place::Calendar) {
        auto event = ek_.event(id, occurrence);
        if (!event) return std::unexpected(std::move(event.error()));
        if (!*event) return std::nullopt;
        auto names = this->names(entity);
        if (!names) return std::unexpected(std::move(names.error()));
        // The address the agent wrote stays the one it reads back.
        Item item = Ek::event_item(**event, *names);
        item.occurrence = occurrence;
        return item;
    }
    auto reminder = ek_.reminder(id);
    if (!reminder) return std::unexpected(std::move(reminder.error()));
    if (!*reminder) return std::nullopt;
    auto names = this->names(entity);
    if (!names) return std::unexpected(std::move(names.error()));
    return Ek::reminder_item(**reminder, *names);
}

std::expected<Item, std::string> Calendars::create(Place kind, const std::optional<Shelf>& shelf,
                                                   const Fields& fields) {
    const Entity entity = entity_of(kind);
    auto calendar = ek_.calendar(entity, shelf);
    if (!calendar) return std::unexpected(std::move(calendar.error()));
    auto names = this->names(entity);
    if (!names) return std::unexpected(std::move(names.error()));
    if (kind == Place::Calendar) {
        Event event{.calendar = std::move(*calendar)};
        Ek::set_event(event, fields);
        auto saved = store_.save(event, EventStore::Span::this_event);
        if (!saved) return std::unexpected(std::move(saved.error()));
        return Ek::event_item(*saved, *names);
    }
    Reminder reminder{.calendar = std::move(*calendar)};
    Ek::set_reminder(reminder, fields);
    auto saved = store_.save(reminder);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return Ek::reminder_item(*saved, *names);
}

std::expected<Item, std::string> Calendars::change(Place kind, const Item& item, const Fields& fields) {
    const Entity entity = entity_of(kind);
    if (kind == Place::Calendar) {
        auto event = ek_.event(item.id, item.occurrence);
        if (!event) return std::unexpected(std::move(event.error()));
        if (!*event) return refused<Item>(kEventGone);
        auto names = this->names(entity);
        if (!names) return std::unexpected(std::move(names.error()));
        Ek::set_event(**event, fields);
        auto saved = store_.save(**event, span_for(item, **event));
        if (!saved) return std::unexpected(std::move(saved.error()));
        return Ek::event_item(*saved, *names);
    }
    auto reminder = ek_.reminder(item.id);
    if (!reminder) return std::unexpected(std::move(reminder.error()));
    if (!*reminder) return refused<Item>(kReminderGone);
    auto names = this->names(entity);
    if (!names) return std::unexpected(std::move(names.error()));
    Ek::set_reminder(**reminder, fields);
    auto saved = store_.save(**reminder);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return Ek::reminder_item(*saved, *names);
}

std::expected<void, std::string> Calendars::remove(Place kind, const Item& item) {
    if (kind == Place::Calendar) {
        auto event = ek_.event(item.id, item.occurrence);
        if (!event) return std::unexpected(std::move(event.error()));
        if (!*event) return refused<void>(kEventGone);
        return store_.remove(**event, span_for(item, **event));
    }
    auto reminder = ek_.reminder(item.id);
    if (!reminder) return std::unexpected(std::move(reminder.error()));
    if (!*reminder) return refused<void>(kReminderGone);
    return store_.remove(**reminder);
}

}  // namespace computer::records::mac
