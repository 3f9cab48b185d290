#include "computer/records/mac/ek.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/records/mac/dates.hpp"
#include "computer/records/mac/named.hpp"

namespace computer::records::mac {
namespace {

using Event = EventStore::Event;
using Reminder = EventStore::Reminder;

constexpr std::int64_t kMinutesADay = 24 * 60;

// The name an item gives its calendar: the listing's name, else the calendar's own title.
std::string calendar_name(const std::optional<EventStore::Calendar>& calendar, const Names& names) {
    if (!calendar) return {};
    const auto named = names.find(calendar->id);
    return named != names.end() ? named->second : calendar->title;
}

void put(Fields& fields, std::string_view name, std::string value) {
    if (!value.empty()) fields.emplace_back(name, std::move(value));
}

// A moment of an event: the day alone for an all-day event.
std::string moment(const std::optional<base::WallTime>& at, bool all_day) {
    if (!at) return {};
    const Civil civil = civil_of(*at);
    return all_day ? date_text(civil) : date_time_text(civil);
}

// Which occurrence an event is: the occurrence's start, else the event's own.
std::optional<std::string> occurrence_of(const Event& event) {
    const auto at = event.occurrence ? event.occurrence : event.start;
    if (!at) return std::nullopt;
    return occurrence_text(civil_of(*at));
}

std::string repeats(const std::optional<EventStore::Rule>& rule) {
    if (!rule) return {};
    constexpr std::string_view kUnits[] = {"day", "week", "month"};
    const std::string_view unit =
        rule->frequency >= 0 && rule->frequency < 3 ? kUnits[rule->frequency] : std::string_view{"year"};
    return rule->interval >= 2 ? fmt::format("every {} {}s", rule->interval, unit)
                               : fmt::format("every {}", unit);
}

std::string_view answered(int status) {
    switch (status) {
        case 2:
            return "accepted";
        case 3:
            return "declined";
        case 4:
            return "maybe";
        default:
            return "not answered";
    }
}

std::string people(const std::vector<EventStore::Attendee>& attendees) {
    std::string text;
    for (const auto& person : attendees) {
        if (!text.empty()) text += "; ";
        fmt::format_to(std::back_inserter(text), "{} ({}{})", person.name.empty() ? person.url : person.name,
                       answered(person.status), person.me ? ", them" : "");
    }
    return text;
}

std::string due(const std::optional<::mac::DateParts>& parts) {
    if (!parts || !parts->month || !parts->day) return {};
    const Civil civil{.year = parts->year.value_or(0),
                      .month = static_cast<std::uint32_t>(*parts->month),
                      .day = static_cast<std::uint32_t>(*parts->day),
                      .hour = static_cast<std::uint32_t>(parts->hour.value_or(0)),
                      .minute = static_cast<std::uint32_t>(parts->minute.value_or(0))};
    return parts->hour ? date_time_text(civil) : date_text(civil);
}

std::string_view priority(int value) {
    if (value >= 1 && value <= 4) return "high";
    if (value == 5) return "medium";
    return value >= 6 ? "low" : "";
}

}  // namespace

std::expected<std::vector<Shelf>, std::string> Ek::shelves(EventStore::Entity entity) {
    auto calendars = store_.calendars(entity);
    if (!calendars) return std::unexpected(std::move(calendars.error()));
    std::vector<Shelf> shelves;
    shelves.reserve(calendars->size());
    for (auto& calendar : *calendars)
        shelves.push_back(Shelf{.name = std::move(calendar.title),
                                .id = std::move(calendar.id),
                                .about = std::move(calendar.source),
                                .writable = calendar.writable});
    return named(std::move(shelves));
}

Names Ek::names(const std::vector<Shelf>& shelves) {
    Names names;
    for (const Shelf& shelf : shelves)
        names.emplace(shelf.id, shelf.name);
    return names;
}

std::expected<std::vector<Event>, std::string> Ek::events(const std::vector<EventStore::Calendar>& calendars,
                                                          const Span& span,
                                                          const EventStore::Wanted& wanted) {
    // An empty list would mean every calendar to the store.
    if (calendars.empty()) return std::vector<Event>{};
    auto events = store_.events(calendars, date_of(span.since), date_of(span.until), wanted);
    if (!events) return events;
    std::ranges::stable_sort(*events, {},
                             [](const Event& event) { return event.start.value_or(base::WallTime::min()); });
    return events;
}

std::expected<std::optional<Event>, std::string> Ek::event(std::string_view id,
                                                           const std::optional<std::string>& occurrence) {
    auto found = store_.item(id);
    if (!found) return std::unexpected(std::move(found.error()));
    auto* event = std::get_if<Event>(&*found);
    if (!event) return std::nullopt;
    const auto when = occurrence ? Civil::parse(*occurrence) : std::nullopt;
    // A text that is no date names the event itself.
    if (!when) return std::move(*event);
    if (!event->calendar) return std::nullopt;

    const std::int64_t at = Civil::minutes(*when);
    const std::string wanted = occurrence_text(*when);
    // Only the first that is that occurrence is answered, so no other is wanted of the store.
    const EventStore::Wanted that_one{
        .keep = [&](const Event& one) { return one.id == id && occurrence_of(one) == wanted; }, .most = 1};
    auto near = events({*event->calendar},
                       Span{Civil::from_minutes(at - kMinutesADay), Civil::from_minutes(at + kMinutesADay)},
                       that_one);
    if (!near) return std::unexpected(std::move(near.error()));
    if (near->empty()) return std::nullopt;
    return std::move(near->front());
}

std::expected<std::optional<Reminder>, std::string> Ek::reminder(std::string_view id) {
    auto found = store_.item(id);
    if (!found) return std::unexpected(std::move(found.error()));
    auto* reminder = std::get_if<Reminder>(&*found);
    if (!reminder) return std::nullopt;
    return std::move(*reminder);
}

std::expected<std::vector<Item>, std::string> Ek::reminders(const std::vector<EventStore::Calendar>& lists,
                                                            const Names& names) {
    // The items are made on the store's thread, which may call after this wait gave up: it keeps its own
    // names, and the channel drops a list that comes late or again.
    auto [sender, receiver] = base::one_shot<std::vector<Item>>();
    auto fetched = store_.reminders(
        lists, [sender = std::move(sender), names](std::optional<std::vector<Reminder>> reminders) {
            std::vector<Item> items;
            if (reminders)
                for (const Reminder& reminder : *reminders)
                    items.push_back(reminder_item(reminder, names));
            sender.send(std::move(items));
        });
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    auto items = receiver.wait_for(clock_, kRemindersWait);
    if (!items) return std::unexpected(std::string(kRemindersLate));
    return std::move(*items);
}

std::expected<EventStore::Calendar, std::string> Ek::calendar(EventStore::Entity entity,
                                                              const std::optional<Shelf>& shelf) {
    auto found = shelf ? store_.calendar(shelf->id) : store_.default_calendar(entity);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) return std::move(**found);
    const bool events = entity == EventStore::Entity::events;
    return std::unexpected(
        acts::why("no_means", fmt::format(fmt::runtime(kNowhereToPut), events ? "Calendar" : "Reminders",
                                          events ? "calendar" : "list")));
}

Item Ek::event_item(const Event& event, const Names& names) {
    Item item{.id = event.id, .title = event.title, .shelf = calendar_name(event.calendar, names)};
    if (event.rule) item.occurrence = occurrence_of(event);
    item.invited = static_cast<std::uint64_t>(
        std::ranges::count_if(event.attendees, [](const auto& person) { return !person.me; }));
    Fields& fields = item.fields;
    put(fields, "title", event.title);
    put(fields, "calendar", item.shelf);
    put(fields, "starts", moment(event.start, event.all_day));
    put(fields, "ends", moment(event.end, event.all_day));
    put(fields, "all-day", event.all_day ? "yes" : "no");
    put(fields, "location", event.location);
    put(fields, "url", event.url);
    put(fields, "repeats", repeats(event.rule));
    put(fields, "organiser", event.organiser);
    put(fields, "people", people(event.attendees));
    put(fields, "notes", event.notes);
    return item;
}

Item Ek::reminder_item(const Reminder& reminder, const Names& names) {
    Item item{.id = reminder.id, .title = reminder.title, .shelf = calendar_name(reminder.calendar, names)};
    Fields& fields = item.fields;
    put(fields, "title", reminder.title);
    put(fields, "list", item.shelf);
    put(fields, "done", reminder.completed ? "yes" : "no");
    put(fields, "due", due(reminder.due));
    put(fields, "priority", std::string(priority(reminder.priority)));
    put(fields, "url", reminder.url);
    put(fields, "completed", reminder.completion ? date_time_text(civil_of(*reminder.completion)) : "");
    put(fields, "notes", reminder.notes);
    return item;
}

void Ek::set_event(Event& event, const Fields& fields) {
    // Whether the event is all-day decides how its end reads, wherever the pair stands.
    const auto all_day = std::ranges::find(fields, "all-day", &Fields::value_type::first);
    if (all_day != fields.end()) event.all_day = all_day->second == "yes";
    for (const auto& [name, value] : fields) {
        if (name == "title") {
            event.title = value;
        } else if (name == "starts") {
            if (const auto starts = Civil::parse(value)) event.start = date_of(*starts);
        } else if (name == "ends") {
            const auto ends = Civil::parse(value);
            if (!ends) continue;
            // A day alone, or any end of an all-day event, is the last minute of that day.
            event.end = date_of(ends->date_only || event.all_day ? with_time(*ends, 23, 59) : *ends);
        } else if (name == "location") {
            event.location = value;
        } else if (name == "url") {
            event.url = value;
        } else if (name == "notes") {
            event.notes = value;
        }
    }
}

void Ek::set_reminder(Reminder& reminder, const Fields& fields) {
    for (const auto& [name, value] : fields) {
        if (name == "title") {
            reminder.title = value;
        } else if (name == "done") {
            reminder.completed = value == "yes";
        } else if (name == "due") {
            const auto due = Civil::parse(value);
            reminder.due = due ? std::optional{components_of(*due)} : std::nullopt;
        } else if (name == "priority") {
            reminder.priority = value == "high" ? 1 : value == "medium" ? 5 : value == "low" ? 9 : 0;
        } else if (name == "url") {
            reminder.url = value;
        } else if (name == "notes") {
            reminder.notes = value;
        }
    }
}

}  // namespace computer::records::mac
