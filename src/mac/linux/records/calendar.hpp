// Events and tasks as the store keeps them (iCalendar components in libecal's hands) and as the calendar
// store hands them over (mac::EventStore's plain facts): reading one into the other, and writing what changed
// back. Moments are read on the clock the C library keeps (TZ, else /etc/localtime), as the rest of the
// program reads them.
#pragma once

#include <libecal/libecal.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/event_store.hpp"

namespace mac::records {

// A component held, let go with its holder.
struct ComponentUnref {
    void operator()(ECalComponent* component) const { g_object_unref(component); }
};
using Component = std::unique_ptr<ECalComponent, ComponentUnref>;

// What the store answered a call, taken over.
struct CallFailure {
    GError* error = nullptr;
    ~CallFailure() { g_clear_error(&error); }
    GError** out() { return &error; }
    // The store keeps nothing under the identifier it was given.
    bool not_found() const {
        return error && error->domain == E_CAL_CLIENT_ERROR &&
               error->code == E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND;
    }
    // `late` for a wait given up, else the store's own words, else `otherwise`.
    std::string words(std::string_view late, std::string_view otherwise) const;
};

// What reading a component needs beside it: the client it came from (which knows the calendar's zones), the
// calendar (whose identifier is the source's) and the member's own addresses (to tell their attendance).
struct Reading {
    ECalClient* client = nullptr;
    EventStore::Calendar calendar;
    std::vector<std::string> mine;
};

// An event as the store keeps it. `start` and `end` are an occurrence's own (a repeating event's instance);
// without them, the component's. `rule` is the repeating event's when the component is one of its instances.
EventStore::Event event_of(const Reading& reading, ECalComponent* component, ICalTime* start = nullptr,
                           ICalTime* end = nullptr, std::optional<EventStore::Rule> rule = std::nullopt);
// The component's identifier; empty for one without (which the store does not keep).
std::string uid_of(ECalComponent* component);
// The first rule a repeating event keeps; none for one that does not repeat.
std::optional<EventStore::Rule> rule_of(ECalComponent* component);
EventStore::Reminder reminder_of(const Reading& reading, ECalComponent* component);

// Writes onto the component what `wanted` says differently from `was` (as read from it): its words, and its
// moments, in the zone its start already keeps, else the local one, which the client is then given. False,
// with nothing written, for an event without a start.
bool write_event(ECalClient* client, ECalComponent* component, const EventStore::Event& was,
                 const EventStore::Event& wanted);
void write_reminder(ECalComponent* component, const EventStore::Reminder& was,
                    const EventStore::Reminder& wanted);

// The instant of a moment the store gave: a day alone is its local midnight; a time in a zone (its own, named
// by `tzid` and found by the client, or one built into the library) is read there; a floating time, and one
// in a zone nobody knows, on the local clock.
std::optional<std::time_t> instant(ECalClient* client, const ICalTime* value, const char* tzid);
// The zone the C library reads local times in (TZ, else the one /etc/localtime names) as the store's library
// knows it; the library's own idea of the system's zone when it knows none of that name.
ICalTimezone* local_zone();
// The zone a TZID names: the calendar's own (which the client knows), else one built into the library; none
// for a name nobody knows.
ICalTimezone* zone_named(ECalClient* client, const char* tzid);

// A component's title (its summary) and its words (its descriptions, a blank line between two); empty for
// none.
std::string summary_of(ECalComponent* component);
std::string notes_of(ECalComponent* component);
// Writes them; an empty text writes none.
void set_summary(ECalComponent* component, const std::string& title);
void set_notes(ECalComponent* component, const std::string& notes);

// "YYYYMMDDTHHMMSSZ", the form the store's queries take.
std::string utc_text(std::time_t at);

}  // namespace mac::records
