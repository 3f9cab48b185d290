#include "computer/records/dates.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/records/records.hpp"

namespace computer::records {
namespace {

namespace chrono = std::chrono;

constexpr std::int64_t kMinutesADay = 1440;
// How far a window reaches from the end it is given.
constexpr std::int64_t kDefaultDays = 14;
// The most days between the dates of a window's ends.
constexpr std::int64_t kMostDaysApart = 366;

// Decimal digits, optionally after one "+", that fit the type; nothing for anything else.
template <class T>
std::optional<T> number(std::string_view text, bool plus) {
    if (plus && text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool date_part(std::string_view text, Civil& civil) {
    const std::size_t first = text.find('-');
    if (first == std::string_view::npos) return false;
    const std::size_t second = text.find('-', first + 1);
    if (second == std::string_view::npos || text.find('-', second + 1) != std::string_view::npos)
        return false;
    const auto year = number<std::uint32_t>(text.substr(0, first), true);
    const auto month = number<std::uint32_t>(text.substr(first + 1, second - first - 1), true);
    const auto day = number<std::uint32_t>(text.substr(second + 1), true);
    if (!year || !month || !day || *year < 1 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31)
        return false;
    // The calendar knows the length of each month, leap years included.
    const chrono::year_month_day date{chrono::year{static_cast<int>(*year)}, chrono::month{*month},
                                      chrono::day{*day}};
    if (!date.ok()) return false;
    civil.year = static_cast<std::int32_t>(*year);
    civil.month = *month;
    civil.day = *day;
    return true;
}

bool time_part(std::string_view text, Civil& civil) {
    text = text.substr(0, text.find_first_of("Z+"));
    // A negative UTC offset stands after the minute: "10:00-05:00".
    if (text.size() >= 6) {
        if (const std::size_t minus = text.find('-', 5); minus != std::string_view::npos)
            text = text.substr(0, minus);
    }
    const std::size_t colon = text.find(':');
    const auto hour = number<std::uint32_t>(base::text::trim(text.substr(0, colon)), false);
    std::optional<std::uint32_t> minute = 0;
    if (colon != std::string_view::npos) {
        const std::string_view rest = text.substr(colon + 1);
        minute = number<std::uint32_t>(base::text::trim(rest.substr(0, rest.find(':'))), false);
    }
    if (!hour || !minute || *hour > 23 || *minute > 59) return false;
    civil.hour = *hour;
    civil.minute = *minute;
    return true;
}

std::int64_t day_number(const Civil& civil) {
    return chrono::sys_days{chrono::year{civil.year} / chrono::month{civil.month} / chrono::day{civil.day}}
        .time_since_epoch()
        .count();
}

// A window's end as the act gives it: a text that is not blank.
std::optional<std::string> end_text(const base::Json& arguments, const char* key) {
    const base::Json* found = base::json::member(arguments, key);
    if (!found || !found->is_string()) return std::nullopt;
    const auto text = found->get_ref<const std::string&>();
    if (base::text::trim(text).empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<Civil> Civil::parse(std::string_view text) {
    text = base::text::trim(text);
    const std::size_t split = text.find_first_of("T ");
    Civil civil;
    if (!date_part(text.substr(0, split), civil)) return std::nullopt;
    const std::string_view time =
        split == std::string_view::npos ? std::string_view{} : base::text::trim(text.substr(split + 1));
    if (time.empty()) {
        civil.date_only = true;
        return civil;
    }
    if (!time_part(time, civil)) return std::nullopt;
    return civil;
}

std::int64_t Civil::minutes(const Civil& civil) {
    return day_number(civil) * kMinutesADay + civil.hour * 60 + civil.minute;
}

Civil Civil::from_minutes(std::int64_t minutes) {
    // Floor division: a minute before 1970 lies on the day before, at a time of day that is not negative.
    std::int64_t days = minutes / kMinutesADay;
    std::int64_t of_day = minutes % kMinutesADay;
    if (of_day < 0) {
        of_day += kMinutesADay;
        days -= 1;
    }
    const chrono::year_month_day date{chrono::sys_days{chrono::days{days}}};
    Civil civil;
    civil.year = static_cast<int>(date.year());
    civil.month = static_cast<unsigned>(date.month());
    civil.day = static_cast<unsigned>(date.day());
    civil.hour = static_cast<std::uint32_t>(of_day / 60);
    civil.minute = static_cast<std::uint32_t>(of_day % 60);
    return civil;
}

Civil with_time(Civil civil, std::uint32_t hour, std::uint32_t minute) {
    civil.hour = hour;
    civil.minute = minute;
    civil.date_only = false;
    return civil;
}

Civil days_after(const Civil& civil, std::int64_t days) {
    return Civil::from_minutes(Civil::minutes(civil) + days * kMinutesADay);
}

std::string date_text(const Civil& civil) {
    return fmt::format("{:04}-{:02}-{:02}", civil.year, civil.month, civil.day);
}

std::string date_time_text(const Civil& civil) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", civil.year, civil.month, civil.day, civil.hour,
                       civil.minute);
}

std::string occurrence_text(const Civil& civil) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", civil.year, civil.month, civil.day, civil.hour,
                       civil.minute);
}

std::expected<std::optional<Span>, std::string> span_of(Records& records, Place kind,
                                                        const base::Json& arguments) {
    std::optional<Civil> since;
    std::optional<Civil> until;
    for (auto [key, end] : {std::pair{"since", &since}, std::pair{"until", &until}}) {
        const auto text = end_text(arguments, key);
        if (!text) continue;
        *end = Civil::parse(*text);
        if (!*end) return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kNotADate), key)));
    }

    const Civil today = records.now();
    const Civil end_of_today = with_time(today, 23, 59);
    const bool to_today = kind == Place::Photos || kind == Place::Mail;
    if (since && !until) {
        until = to_today ? end_of_today : with_time(days_after(*since, kDefaultDays), 23, 59);
    } else if (until && !since) {
        since = with_time(days_after(*until, -kDefaultDays), 0, 0);
    } else if (!since && !until) {
        if (kind == Place::Calendar) {
            since = with_time(today, 0, 0);
            until = with_time(days_after(today, kDefaultDays), 23, 59);
        } else if (kind == Place::Mail) {
            since = with_time(days_after(today, -kDefaultDays), 0, 0);
            until = end_of_today;
        } else {
            return std::nullopt;
        }
    }
    if (until->date_only) until = with_time(*until, 23, 59);
    since->date_only = false;

    if (Civil::minutes(*until) < Civil::minutes(*since))
        return std::unexpected(acts::why("no_means", kUntilBeforeSince));
    if (day_number(*until) - day_number(*since) > kMostDaysApart)
        return std::unexpected(acts::why("no_means", kAtMostAYear));
    return Span{*since, *until};
}

std::string span_words(const std::optional<Span>& span) {
    if (!span) return {};
    return date_text(span->since) + " to " + date_text(span->until);
}

std::string when_of(const Fields& fields) {
    const std::string_view starts = field(fields, "starts");
    const std::string_view ends = field(fields, "ends");
    if (starts.empty()) return {};
    if (ends.empty() || ends == starts) return std::string(starts);
    return fmt::format("{} to {}", starts, ends);
}

}  // namespace computer::records
