// Record dates: a wall-clock date and time on the Mac's own clock, to the minute and without a time zone, as
// the member reads them in their calendar; and the time windows a listing looks at.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "computer/records/item.hpp"
#include "computer/records/place.hpp"

namespace computer::records {

class Records;

struct Civil {
    std::int32_t year = 1970;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    // The text gave a day without a time.
    bool date_only = false;

    // A date ("2026-11-18") or a date and time ("2026-11-18T10:00", "2026-11-18 10:00"; seconds and a UTC
    // offset after the minute are passed over); nothing for any other text or a day the calendar lacks.
    static std::optional<Civil> parse(std::string_view text);
    // Minutes since 1970-01-01 00:00 of the same wall clock; negative before it.
    static std::int64_t minutes(const Civil& civil);
    // The wall-clock time that many minutes after 1970-01-01 00:00 (before it for negative minutes), with a
    // time.
    static Civil from_minutes(std::int64_t minutes);

    bool operator==(const Civil&) const = default;
};

// The same day at that time.
Civil with_time(Civil civil, std::uint32_t hour, std::uint32_t minute);
// The same wall-clock time that many days later (earlier for a negative count).
Civil days_after(const Civil& civil, std::int64_t days);

// "2026-11-18".
std::string date_text(const Civil& civil);
// "2026-11-18 10:00".
std::string date_time_text(const Civil& civil);
// "2026-11-18T10:00": one occurrence of a repeating event.
std::string occurrence_text(const Civil& civil);

// A listing's window: both ends with a time, `since` not after `until`, at most 366 days apart by date.
struct Span {
    Civil since;
    Civil until;
    bool operator==(const Span&) const = default;
};

// Refusals, framed `no_means`. {} is the key, `since` or `until`.
inline constexpr std::string_view kNotADate =
    "Nothing was listed: `{}` is a date, as 2026-11-18 or 2026-11-18T10:00.";
inline constexpr std::string_view kUntilBeforeSince = "Nothing was listed: `until` comes after `since`.";
inline constexpr std::string_view kAtMostAYear =
    "Nothing was listed: a List looks at most a year at a time \u2014 narrow `since` and `until`.";

// The window of a List of the kind from the act's `since` and `until` (texts that are not blank; anything
// else counts as missing), an end that is missing filled in by the kind's rule from the other end or from
// today (`Records::now`); nothing when the kind lists without a window. A date alone starts at 00:00 as
// `since` and ends at 23:59 as `until`.
std::expected<std::optional<Span>, std::string> span_of(Records& records, Place kind,
                                                        const base::Json& arguments);

// "2026-11-18 to 2026-12-02"; empty for no window.
std::string span_words(const std::optional<Span>& span);

// When an event is, from its `starts` and `ends`: "starts to ends", or `starts` alone when it ends as it
// starts or has no end; empty when it has no start.
std::string when_of(const Fields& fields);

}  // namespace computer::records
