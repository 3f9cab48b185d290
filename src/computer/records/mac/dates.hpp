// Moving between a record date (the wall clock, no time zone) and an instant, on the local time zone of the
// C library: what the Mac's own calendars do with the Mac's time zone.
#pragma once

#include "base/clock.hpp"
#include "computer/records/dates.hpp"
#include "mac/date_parts.hpp"

namespace computer::records::mac {

// The wall-clock time of the instant in the local time zone, seconds dropped (towards the past before
// 1970).
Civil civil_of(base::WallTime instant);

// The instant of the wall-clock time in the local time zone. A time that a change of the clocks skips or
// repeats lands on the offset in force at that wall-clock time as a second look at the offset finds it:
// 02:30 of a spring-forward night at 01:30 of the old offset, 01:30 of an autumn night the first time.
base::WallTime date_of(const Civil& civil);

// The date as separate parts: year, month and day, and the hour and minute unless it is a day alone (then
// they stay undefined, and the store keeps a day without a time).
::mac::DateParts components_of(const Civil& civil);

}  // namespace computer::records::mac
