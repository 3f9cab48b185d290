#include "computer/records/mac/dates.hpp"

#include <time.h>

#include <chrono>
#include <cstdint>

namespace computer::records::mac {
namespace {

namespace chrono = std::chrono;

// The local time zone's offset from UTC, in seconds, at the instant.
std::int64_t offset_at(std::int64_t seconds) {
    // Read the zone again each time, so a change of it reaches the next conversion.
    ::tzset();
    const time_t at = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&at, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

// Floor division, so instants before 1970 go towards the past.
std::int64_t floor_div(std::int64_t value, std::int64_t by) {
    const std::int64_t quotient = value / by;
    return value % by < 0 ? quotient - 1 : quotient;
}

}  // namespace

Civil civil_of(base::WallTime instant) {
    const std::int64_t seconds = chrono::floor<chrono::seconds>(instant).time_since_epoch().count();
    return Civil::from_minutes(floor_div(seconds + offset_at(seconds), 60));
}

base::WallTime date_of(const Civil& civil) {
    const std::int64_t naive = Civil::minutes(civil) * 60;
    const std::int64_t first = naive - offset_at(naive);
    return base::WallTime{chrono::seconds{naive - offset_at(first)}};
}

::mac::DateParts components_of(const Civil& civil) {
    ::mac::DateParts parts{
        .year = civil.year, .month = static_cast<int>(civil.month), .day = static_cast<int>(civil.day)};
    if (!civil.date_only) {
        parts.hour = static_cast<int>(civil.hour);
        parts.minute = static_cast<int>(civil.minute);
    }
    return parts;
}

}  // namespace computer::records::mac
