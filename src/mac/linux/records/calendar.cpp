#include "mac/linux/records/calendar.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "mac/linux/records/eds.hpp"

namespace mac::records {
namespace {

namespace chrono = std::chrono;
namespace fs = std::filesystem;
using Event = EventStore::Event;
using Reminder = EventStore::Reminder;

template <void (*Free)(gpointer)>
struct FreeWith {
    void operator()(gpointer value) const {
        if (value) Free(value);
    }
};
template <class T, void (*Free)(gpointer)>
using Owned = std::unique_ptr<T, FreeWith<Free>>;
using DateTime = Owned<ECalComponentDateTime, e_cal_component_datetime_free>;
using Text = Owned<ECalComponentText, e_cal_component_text_free>;
using Range = Owned<ECalComponentRange, e_cal_component_range_free>;
using Organizer = Owned<ECalComponentOrganizer, e_cal_component_organizer_free>;

// iCalendar's participation as the framework numbers it (2 accepted, 3 declined, 4 tentative, 1 pending,
// 5 delegated, 6 completed, 7 in process, 0 unknown).
int participation(ICalParameterPartstat status) {
    switch (status) {
        case I_CAL_PARTSTAT_NEEDSACTION:
            return 1;
        case I_CAL_PARTSTAT_ACCEPTED:
            return 2;
        case I_CAL_PARTSTAT_DECLINED:
            return 3;
        case I_CAL_PARTSTAT_TENTATIVE:
            return 4;
        case I_CAL_PARTSTAT_DELEGATED:
            return 5;
        case I_CAL_PARTSTAT_COMPLETED:
            return 6;
        case I_CAL_PARTSTAT_INPROCESS:
            return 7;
        default:
            return 0;
    }
}

// A calendar user's address without its "mailto:".
std::string address_of(const char* value) {
    if (!value) return {};
    std::string_view text = value;
    if (text.size() >= 7 && g_ascii_strncasecmp(value, "mailto:", 7) == 0) text.remove_prefix(7);
    return std::string(text);
}

bool is_mine(const std::vector<std::string>& mine, const std::string& address) {
    return !address.empty() && std::ranges::any_of(mine, [&](const std::string& own) {
        return g_ascii_strcasecmp(own.c_str(), address.c_str()) == 0;
    });
}

// ---- the local clock ----

std::int64_t offset_at(std::time_t at) {
    ::tzset();
    struct tm local {};
    if (::localtime_r(&at, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

chrono::sys_days local_day(std::time_t at) {
    return chrono::floor<chrono::days>(chrono::sys_seconds{chrono::seconds{at + offset_at(at)}});
}

// The instant of a local wall-clock time; one a change of the clocks skips or repeats lands on the offset in
// force at that time as a second look at it finds it.
std::time_t local_instant(chrono::sys_seconds wall) {
    const std::int64_t naive = wall.time_since_epoch().count();
    const std::int64_t first = naive - offset_at(static_cast<std::time_t>(naive));
    return static_cast<std::time_t>(naive - offset_at(static_cast<std::time_t>(first)));
}

chrono::sys_days day_of(const ICalTime* value) {
    return chrono::sys_days{chrono::year{i_cal_time_get_year(value)} /
                            static_cast<unsigned>(i_cal_time_get_month(value)) /
                            static_cast<unsigned>(i_cal_time_get_day(value))};
}

bool utc_name(std::string_view name) {
    return name == "UTC" || name == "UTC0" || name == "GMT" || name == "GMT0" || name == "Etc/UTC" ||
           name == "Etc/GMT" || name == "Etc/Universal" || name == "Universal" || name == "Zulu";
}

std::optional<base::WallTime> wall(std::optional<std::time_t> at) {
    if (!at) return std::nullopt;
    return base::WallTime{chrono::seconds{*at}};
}

std::time_t seconds_of(base::WallTime at) {
    return static_cast<std::time_t>(chrono::floor<chrono::seconds>(at).time_since_epoch().count());
}

// The instant of one of the component's moments, with its zone.
std::optional<std::time_t> instant_of(ECalClient* client, const DateTime& moment) {
    if (!moment) return std::nullopt;
    return instant(client, e_cal_component_datetime_get_value(moment.get()),
                   e_cal_component_datetime_get_tzid(moment.get()));
}

// ---- words ----

void set_location(ECalComponent* component, const std::string& location) {
    e_cal_component_set_location(component, location.empty() ? nullptr : location.c_str());
}

void set_url(ECalComponent* component, const std::string& url) {
    e_cal_component_set_url(component, url.empty() ? nullptr : url.c_str());
}

// ---- moments written ----

DateTime day_value(chrono::sys_days day) {
    const chrono::year_month_day date{day};
    ICalTime* value = i_cal_time_new_null_time();
    i_cal_time_set_date(value, static_cast<int>(date.year()),
                        static_cast<int>(static_cast<unsigned>(date.month())),
                        static_cast<int>(static_cast<unsigned>(date.day())));
    i_cal_time_set_is_date(value, TRUE);
    return DateTime{e_cal_component_datetime_new_take(value, nullptr)};
}

DateTime time_value(std::time_t at, ICalTimezone* zone) {
    ICalTime* value = i_cal_time_new_from_timet_with_zone(at, FALSE, zone);
    const bool utc = zone == i_cal_timezone_get_utc_timezone();
    return DateTime{
        e_cal_component_datetime_new_take(value, utc ? nullptr : g_strdup(i_cal_timezone_get_tzid(zone)))};
}

// The zone the component's start keeps, when it keeps one the client or the library knows.
ICalTimezone* kept_zone(ECalClient* client, ECalComponent* component) {
    const DateTime start{e_cal_component_get_dtstart(component)};
    if (!start) return nullptr;
    const ICalTime* value = e_cal_component_datetime_get_value(start.get());
    if (!value || i_cal_time_is_date(value)) return nullptr;
    if (i_cal_time_is_utc(value)) return i_cal_timezone_get_utc_timezone();
    return zone_named(client, e_cal_component_datetime_get_tzid(start.get()));
}

void remove_duration(ECalComponent* component) {
    ICalComponent* inner = e_cal_component_get_icalcomponent(component);
    while (ICalProperty* duration = i_cal_component_get_first_property(inner, I_CAL_DURATION_PROPERTY)) {
        i_cal_component_remove_property(inner, duration);
        g_object_unref(duration);
    }
}

}  // namespace

std::string CallFailure::words(std::string_view late, std::string_view otherwise) const {
    if (cancelled(error)) return std::string(late);
    return said(error, otherwise);
}

std::string summary_of(ECalComponent* component) {
    const Text summary{e_cal_component_get_summary(component)};
    const char* value = summary ? e_cal_component_text_get_value(summary.get()) : nullptr;
    return value ? value : "";
}

std::string notes_of(ECalComponent* component) {
    GSList* descriptions = e_cal_component_get_descriptions(component);
    std::string notes;
    for (GSList* one = descriptions; one; one = one->next) {
        const char* value = e_cal_component_text_get_value(static_cast<ECalComponentText*>(one->data));
        if (!value || !*value) continue;
        if (!notes.empty()) notes += "\n\n";
        notes += value;
    }
    g_slist_free_full(descriptions, reinterpret_cast<GDestroyNotify>(e_cal_component_text_free));
    return notes;
}

void set_summary(ECalComponent* component, const std::string& title) {
    if (title.empty()) return e_cal_component_set_summary(component, nullptr);
    const Text text{e_cal_component_text_new(title.c_str(), nullptr)};
    e_cal_component_set_summary(component, text.get());
}

void set_notes(ECalComponent* component, const std::string& notes) {
    if (notes.empty()) return e_cal_component_set_descriptions(component, nullptr);
    const Text text{e_cal_component_text_new(notes.c_str(), nullptr)};
    GSList one{.data = text.get(), .next = nullptr};
    e_cal_component_set_descriptions(component, &one);
}

ICalTimezone* local_zone() {
    std::string name;
    if (const char* given = std::getenv("TZ"); given && *given) {
        name = given[0] == ':' ? given + 1 : given;
    } else {
        std::error_code error;
        const fs::path target = fs::read_symlink("/etc/localtime", error);
        if (!error) name = target.string();
    }
    if (const auto at = name.find("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
    if (utc_name(name)) return i_cal_timezone_get_utc_timezone();
    if (!name.empty())
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(name.c_str())) return zone;
    if (ICalTimezone* zone = e_cal_util_get_system_timezone()) return zone;
    return i_cal_timezone_get_utc_timezone();
}

ICalTimezone* zone_named(ECalClient* client, const char* tzid) {
    if (!tzid || !*tzid) return nullptr;
    ICalTimezone* zone = nullptr;
    GError* error = nullptr;
    if (client && e_cal_client_get_timezone_sync(client, tzid, &zone, cancellable(), &error) && zone)
        return zone;
    g_clear_error(&error);
    if (ICalTimezone* built_in = i_cal_timezone_get_builtin_timezone_from_tzid(tzid)) return built_in;
    return i_cal_timezone_get_builtin_timezone(tzid);
}

std::optional<std::time_t> instant(ECalClient* client, const ICalTime* value, const char* tzid) {
    if (!value || i_cal_time_is_null_time(value) || !i_cal_time_is_valid_time(value)) return std::nullopt;
    if (i_cal_time_is_date(value)) return local_instant(chrono::sys_seconds{day_of(value)});
    if (i_cal_time_is_utc(value))
        return i_cal_time_as_timet_with_zone(value, i_cal_timezone_get_utc_timezone());
    ICalTimezone* zone = i_cal_time_get_timezone(value);
    if (!zone) zone = zone_named(client, tzid);
    if (!zone) {
        const chrono::sys_seconds local =
            chrono::sys_seconds{chrono::sys_days{day_of(value)}} + chrono::hours{i_cal_time_get_hour(value)} +
            chrono::minutes{i_cal_time_get_minute(value)} + chrono::seconds{i_cal_time_get_second(value)};
        return local_instant(local);
    }
    return i_cal_time_as_timet_with_zone(value, zone);
}

std::string utc_text(std::time_t at) {
    struct tm utc {};
    ::gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string uid_of(ECalComponent* component) {
    const char* uid = e_cal_component_get_uid(component);
    return uid ? uid : "";
}

std::optional<EventStore::Rule> rule_of(ECalComponent* component) {
    GSList* rules = e_cal_component_get_rrules(component);
    std::optional<EventStore::Rule> rule;
    auto* first = rules ? static_cast<ICalRecurrence*>(rules->data) : nullptr;
    if (first && i_cal_recurrence_get_freq(first) != I_CAL_NO_RECURRENCE) {
        int frequency = 0;
        switch (i_cal_recurrence_get_freq(first)) {
            case I_CAL_WEEKLY_RECURRENCE:
                frequency = 1;
                break;
            case I_CAL_MONTHLY_RECURRENCE:
                frequency = 2;
                break;
            case I_CAL_YEARLY_RECURRENCE:
                frequency = 3;
                break;
            // Rules more often than daily have no number of the framework's; they come back daily at least.
            default:
                frequency = 0;
                break;
        }
        rule = EventStore::Rule{.frequency = frequency, .interval = i_cal_recurrence_get_interval(first)};
    }
    g_slist_free_full(rules, g_object_unref);
    return rule;
}

Event event_of(const Reading& reading, ECalComponent* component, ICalTime* start, ICalTime* end,
               std::optional<EventStore::Rule> rule) {
    Event event{.id = record_id(reading.calendar.id, uid_of(component)),
                .title = summary_of(component),
                .calendar = reading.calendar};
    const DateTime own_start{e_cal_component_get_dtstart(component)};
    const DateTime own_end{e_cal_component_get_dtend(component)};
    const ICalTime* first = start       ? start
                            : own_start ? e_cal_component_datetime_get_value(own_start.get())
                                        : nullptr;
    event.all_day = first && i_cal_time_is_date(first);
    const auto starts =
        start ? instant(reading.client, start, nullptr) : instant_of(reading.client, own_start);
    std::optional<std::time_t> ends =
        end ? instant(reading.client, end, nullptr) : instant_of(reading.client, own_end);
    if (!end && !own_end && starts) {
        // Without an end: the duration, else the whole day of a day alone, else the start.
        ICalComponent* inner = e_cal_component_get_icalcomponent(component);
        if (ICalProperty* property = i_cal_component_get_first_property(inner, I_CAL_DURATION_PROPERTY)) {
            g_object_unref(property);
            ICalDuration* duration = i_cal_component_get_duration(inner);
            ends = *starts + i_cal_duration_as_int(duration);
            g_object_unref(duration);
        } else if (event.all_day) {
            ends = local_instant(chrono::sys_seconds{local_day(*starts) + chrono::days{1}});
        } else {
            ends = starts;
        }
    }
    // A day alone ends where the next begins; the framework's all-day event ends within its last day.
    if (event.all_day && ends && starts && *ends > *starts) *ends -= 1;
    event.start = wall(starts);
    event.end = wall(ends);

    event.location = taken(e_cal_component_get_location(component));
    event.url = taken(e_cal_component_get_url(component));
    event.notes = notes_of(component);
    event.rule = rule ? rule : rule_of(component);

    const Range recurrence{e_cal_component_get_recurid(component)};
    if (recurrence) {
        const ECalComponentDateTime* at = e_cal_component_range_get_datetime(recurrence.get());
        if (at)
            event.occurrence = wall(instant(reading.client, e_cal_component_datetime_get_value(at),
                                            e_cal_component_datetime_get_tzid(at)));
    }

    const Organizer organiser{e_cal_component_get_organizer(component)};
    if (organiser) {
        const char* name = e_cal_component_organizer_get_cn(organiser.get());
        event.organiser =
            name && *name ? name : address_of(e_cal_component_organizer_get_value(organiser.get()));
    }
    GSList* attendees = e_cal_component_get_attendees(component);
    for (GSList* one = attendees; one; one = one->next) {
        auto* attendee = static_cast<ECalComponentAttendee*>(one->data);
        const char* name = e_cal_component_attendee_get_cn(attendee);
        EventStore::Attendee person{.name = name ? name : "",
                                    .url = address_of(e_cal_component_attendee_get_value(attendee)),
                                    .status = participation(e_cal_component_attendee_get_partstat(attendee))};
        person.me = is_mine(reading.mine, person.url);
        event.attendees.push_back(std::move(person));
    }
    g_slist_free_full(attendees, reinterpret_cast<GDestroyNotify>(e_cal_component_attendee_free));
    return event;
}

Reminder reminder_of(const Reading& reading, ECalComponent* component) {
    Reminder reminder{.id = record_id(reading.calendar.id, uid_of(component)),
                      .title = summary_of(component),
                      .calendar = reading.calendar};
    ICalTime* completed = e_cal_component_get_completed(component);
    reminder.completion = wall(instant(reading.client, completed, nullptr));
    if (completed) g_object_unref(completed);
    reminder.completed =
        reminder.completion.has_value() || e_cal_component_get_status(component) == I_CAL_STATUS_COMPLETED;

    const DateTime due{e_cal_component_get_due(component)};
    const ICalTime* value = due ? e_cal_component_datetime_get_value(due.get()) : nullptr;
    if (value && !i_cal_time_is_null_time(value) && i_cal_time_is_valid_time(value)) {
        DateParts parts{.year = i_cal_time_get_year(value),
                        .month = i_cal_time_get_month(value),
                        .day = i_cal_time_get_day(value)};
        if (!i_cal_time_is_date(value)) {
            parts.hour = i_cal_time_get_hour(value);
            parts.minute = i_cal_time_get_minute(value);
            // A time in a zone is read on the local clock; a floating one stands as it is.
            const char* tzid = e_cal_component_datetime_get_tzid(due.get());
            if (i_cal_time_is_utc(value) || i_cal_time_get_timezone(value) ||
                zone_named(reading.client, tzid)) {
                if (const auto at = instant(reading.client, value, tzid)) {
                    const std::time_t when = *at;
                    struct tm local {};
                    ::tzset();
                    if (::localtime_r(&when, &local))
                        parts = DateParts{.year = local.tm_year + 1900,
                                          .month = local.tm_mon + 1,
                                          .day = local.tm_mday,
                                          .hour = local.tm_hour,
                                          .minute = local.tm_min};
                }
            }
        }
        reminder.due = parts;
    }
    reminder.priority = std::clamp(e_cal_component_get_priority(component), 0, 9);
    reminder.url = taken(e_cal_component_get_url(component));
    reminder.notes = notes_of(component);
    return reminder;
}

bool write_event(ECalClient* client, ECalComponent* component, const Event& was, const Event& wanted) {
    const bool moved = wanted.all_day != was.all_day || wanted.start != was.start || wanted.end != was.end;
    if (moved && !wanted.start) return false;
    if (wanted.title != was.title) set_summary(component, wanted.title);
    if (wanted.location != was.location) set_location(component, wanted.location);
    if (wanted.url != was.url) set_url(component, wanted.url);
    if (wanted.notes != was.notes) set_notes(component, wanted.notes);
    if (!moved) return true;

    const std::time_t starts = seconds_of(*wanted.start);
    const std::time_t ends = wanted.end ? std::max(seconds_of(*wanted.end), starts) : starts;
    remove_duration(component);
    if (wanted.all_day) {
        // The store's day alone ends where the next one begins.
        const chrono::sys_days first = local_day(starts);
        const chrono::sys_days last = std::max(local_day(ends), first);
        e_cal_component_set_dtstart(component, day_value(first).get());
        e_cal_component_set_dtend(component, day_value(last + chrono::days{1}).get());
        return true;
    }
    ICalTimezone* zone = kept_zone(client, component);
    if (!zone) zone = local_zone();
    if (zone != i_cal_timezone_get_utc_timezone()) {
        // The calendar learns a zone it did not keep yet; one it cannot take leaves the times to the library.
        GError* error = nullptr;
        if (!e_cal_client_add_timezone_sync(client, zone, cancellable(), &error)) g_clear_error(&error);
    }
    e_cal_component_set_dtstart(component, time_value(starts, zone).get());
    e_cal_component_set_dtend(component, time_value(ends, zone).get());
    return true;
}

void write_reminder(ECalComponent* component, const Reminder& was, const Reminder& wanted) {
    if (wanted.title != was.title) set_summary(component, wanted.title);
    if (wanted.url != was.url) set_url(component, wanted.url);
    if (wanted.notes != was.notes) set_notes(component, wanted.notes);
    if (wanted.priority != was.priority)
        e_cal_component_set_priority(component, wanted.priority > 0 ? wanted.priority : -1);
    if (wanted.completed != was.completed) {
        if (wanted.completed) {
            ICalTime* now = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
            e_cal_component_set_completed(component, now);
            g_object_unref(now);
            e_cal_component_set_status(component, I_CAL_STATUS_COMPLETED);
            e_cal_component_set_percent_complete(component, 100);
        } else {
            e_cal_component_set_completed(component, nullptr);
            e_cal_component_set_status(component, I_CAL_STATUS_NEEDSACTION);
            e_cal_component_set_percent_complete(component, 0);
        }
    }
    if (wanted.due != was.due) {
        const auto& parts = wanted.due;
        if (!parts || !parts->year || !parts->month || !parts->day) {
            e_cal_component_set_due(component, nullptr);
        } else {
            // A due date is a day, or a day and a time on the member's clock wherever they are: floating.
            ICalTime* value = i_cal_time_new_null_time();
            i_cal_time_set_date(value, *parts->year, *parts->month, *parts->day);
            if (parts->hour) {
                i_cal_time_set_time(value, *parts->hour, parts->minute.value_or(0), 0);
                i_cal_time_set_is_date(value, FALSE);
            } else {
                i_cal_time_set_is_date(value, TRUE);
            }
            const DateTime due{e_cal_component_datetime_new_take(value, nullptr)};
            e_cal_component_set_due(component, due.get());
        }
    }
}

}  // namespace mac::records
