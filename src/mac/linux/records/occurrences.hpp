// The occurrences of a repeating event, walked in the order of their starts and only as far as the caller
// goes. The store's own expansion gathers every occurrence in a window before it hands over the first, going
// through all of them from the event's first start, and the store's client then copies the whole event for
// each: an event repeating every minute without end makes half a million of them in a year. The rules are
// those the store reads iCalendar by: the event's own start, each rule and each extra date, less the dates
// and the rules excluded; times in the zone their TZID names, a floating time or a day alone on the local
// clock.
#pragma once

#include <libecal/libecal.h>

#include <ctime>
#include <functional>

namespace mac::records {

// One occurrence: its start and end as the event keeps its own (a day alone, or a time in the start's
// zone), and as instants.
struct Occurrence {
    ICalTime* start = nullptr;
    ICalTime* end = nullptr;
    std::time_t starts = 0;
    std::time_t ends = 0;
};

// Hands `visit` each occurrence of the event that meets the window from `since` to `until` (one that began
// before `since` and lasts into it too), by start, until it answers false or none is left; what it is
// handed lives for the visit. False when the cancellable was cancelled on the way.
bool walk(ECalClient* client, ICalComponent* event, std::time_t since, std::time_t until,
          GCancellable* cancel, const std::function<bool(const Occurrence&)>& visit);

}  // namespace mac::records
