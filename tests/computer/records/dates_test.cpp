#include "computer/records/dates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "computer/acts/answers.hpp"
#include "support/fake_records.hpp"

namespace computer::records {
namespace {

using base::Json;

Civil at(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour = 0,
         std::uint32_t minute = 0, bool date_only = false) {
    return Civil{year, month, day, hour, minute, date_only};
}

TEST(Civil, ParsesDatesAndTimesAndRefusesTheRest) {
    const struct {
        std::string text;
        std::optional<Civil> civil;
    } cases[] = {
        {"2026-11-18", at(2026, 11, 18, 0, 0, true)},
        {" 2026-11-18 ", at(2026, 11, 18, 0, 0, true)},
        {"2026-11-18T", at(2026, 11, 18, 0, 0, true)},
        {"2026-11-18T10:00", at(2026, 11, 18, 10, 0)},
        {"2026-11-18 10:00", at(2026, 11, 18, 10, 0)},
        {"2026-11-18T10:00:00Z", at(2026, 11, 18, 10, 0)},
        {"2026-11-18T10:00:00+01:00", at(2026, 11, 18, 10, 0)},
        {"2026-11-18T10:00-05:00", at(2026, 11, 18, 10, 0)},
        {"2026-11-18T10:30:59-05:00", at(2026, 11, 18, 10, 30)},
        {"2026-11-18T9", at(2026, 11, 18, 9, 0)},
        {"2026-11-18T 9 : 05 ", at(2026, 11, 18, 9, 5)},
        {"+2026-+11-+18", at(2026, 11, 18, 0, 0, true)},
        {"2024-02-29", at(2024, 2, 29, 0, 0, true)},
        {"2000-02-29", at(2000, 2, 29, 0, 0, true)},
        {"0001-01-01T00:00", at(1, 1, 1, 0, 0)},
        {"9999-12-31T23:59", at(9999, 12, 31, 23, 59)},
        {"2026-11", std::nullopt},
        {"2026-11-18-1", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2026-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},
        {"2026-11-18T24:00", std::nullopt},
        {"2026-11-18T10:60", std::nullopt},
        {"2026-11-18T:30", std::nullopt},
        {"2026-11-18T10:", std::nullopt},
        {"2026-11-18Tnoon", std::nullopt},
        {"18/11/2026", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"10000-01-01", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-11-00", std::nullopt},
        {"2026-11-256", std::nullopt},
        {"2026--11-18", std::nullopt},
        {"-2026-11-18", std::nullopt},
        {"2026-1a-18", std::nullopt},
        {"99999999999999999999-01-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Civil::parse(c.text), c.civil) << c.text;
}

TEST(Civil, MinutesCountFromTheStartOf1970BothWays) {
    const struct {
        Civil civil;
        std::int64_t minutes;
    } cases[] = {
        {at(1970, 1, 1), 0},
        {at(1970, 1, 1, 0, 1), 1},
        {at(1969, 12, 31, 23, 59), -1},
        {at(1969, 12, 31), -1440},
        {at(1969, 12, 30, 23, 59), -1441},
        {at(2026, 11, 18, 10, 0), 29'916'000 + 600},
        {at(1, 1, 1), -1'035'593'280},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Civil::minutes(c.civil), c.minutes) << date_time_text(c.civil);
        EXPECT_EQ(Civil::from_minutes(c.minutes), c.civil) << c.minutes;
    }
    // A date alone counts from its midnight, and comes back with a time.
    EXPECT_EQ(Civil::minutes(at(2026, 11, 18, 0, 0, true)), 29'916'000);
    EXPECT_FALSE(Civil::from_minutes(29'916'000).date_only);
}

TEST(Civil, IsWrittenZeroPadded) {
    const Civil civil = at(826, 3, 4, 5, 6);
    EXPECT_EQ(date_text(civil), "0826-03-04");
    EXPECT_EQ(date_time_text(civil), "0826-03-04 05:06");
    EXPECT_EQ(occurrence_text(civil), "0826-03-04T05:06");
}

class SpanOf : public ::testing::Test {
protected:
    std::expected<std::optional<Span>, std::string> span(Place kind, Json arguments) {
        return span_of(records, kind, arguments);
    }
    test_support::FakeRecords records;  // today is 2026-11-18 10:00
};

TEST_F(SpanOf, FillsTheMissingEndsByKind) {
    const Span two_weeks{at(2026, 11, 18), at(2026, 12, 2, 23, 59)};
    const Span from_since{at(2026, 11, 1), at(2026, 11, 15, 23, 59)};
    const Span since_to_today{at(2026, 11, 1), at(2026, 11, 18, 23, 59)};
    const Span to_until{at(2026, 10, 17), at(2026, 10, 31, 23, 59)};
    const Span last_two_weeks{at(2026, 11, 4), at(2026, 11, 18, 23, 59)};
    const Json since = {{"since", "2026-11-01"}};
    const Json until = {{"until", "2026-10-31"}};
    const struct {
        Place kind;
        Json arguments;
        std::optional<Span> span;
    } cases[] = {
        {Place::Calendar, Json::object(), two_weeks},
        {Place::Calendar, since, from_since},
        {Place::Calendar, until, to_until},
        {Place::Reminders, Json::object(), std::nullopt},
        {Place::Contacts, Json::object(), std::nullopt},
        {Place::Notes, Json::object(), std::nullopt},
        {Place::Notes, since, from_since},
        {Place::Reminders, until, to_until},
        {Place::Photos, Json::object(), std::nullopt},
        {Place::Photos, since, since_to_today},
        {Place::Photos, until, to_until},
        {Place::Mail, Json::object(), last_two_weeks},
        {Place::Mail, since, since_to_today},
        {Place::Mail, until, to_until},
        // Blank or not a text: missing.
        {Place::Calendar, {{"since", "  "}, {"until", 7}}, two_weeks},
        {Place::Photos, {{"since", nullptr}}, std::nullopt},
        // A given time is kept; a date alone as `until` ends at 23:59.
        {Place::Calendar,
         {{"since", "2026-11-01T08:15"}, {"until", "2026-11-02"}},
         Span{at(2026, 11, 1, 8, 15), at(2026, 11, 2, 23, 59)}},
        {Place::Calendar,
         {{"since", "2026-11-01T08:15"}},
         Span{at(2026, 11, 1, 8, 15), at(2026, 11, 15, 23, 59)}},
        {Place::Calendar, {{"until", "2026-11-20T09:30"}}, Span{at(2026, 11, 6), at(2026, 11, 20, 9, 30)}},
        // 366 days apart by date is still a year.
        {Place::Calendar,
         {{"since", "2026-01-01"}, {"until", "2027-01-02"}},
         Span{at(2026, 1, 1), at(2027, 1, 2, 23, 59)}},
        {Place::Calendar,
         {{"since", "2026-11-18T10:00"}, {"until", "2026-11-18T10:00"}},
         Span{at(2026, 11, 18, 10, 0), at(2026, 11, 18, 10, 0)}},
    };
    for (const auto& c : cases) {
        const auto got = span(c.kind, c.arguments);
        ASSERT_TRUE(got.has_value()) << c.arguments.dump() << ": " << got.error();
        EXPECT_EQ(*got, c.span) << place::app(c.kind) << " " << c.arguments.dump();
    }
}

TEST_F(SpanOf, RefusesWhatDoesNotReadAsAWindow) {
    const std::string not_a_date = "Nothing was listed: `{}` is a date, as 2026-11-18 or 2026-11-18T10:00.";
    const struct {
        Json arguments;
        std::string refusal;
    } cases[] = {
        {{{"since", "18/11/2026"}}, fmt::format(fmt::runtime(not_a_date), "since")},
        {{{"until", "tomorrow"}}, fmt::format(fmt::runtime(not_a_date), "until")},
        // `since` is tried first.
        {{{"since", "x"}, {"until", "y"}}, fmt::format(fmt::runtime(not_a_date), "since")},
        {{{"since", "2026-11-18T10:01"}, {"until", "2026-11-18T10:00"}},
         "Nothing was listed: `until` comes after `since`."},
        {{{"since", "2026-01-01"}, {"until", "2027-01-03"}},
         "Nothing was listed: a List looks at most a year at a time \u2014 narrow `since` and `until`."},
    };
    for (const auto& c : cases) {
        const auto got = span(Place::Calendar, c.arguments);
        ASSERT_FALSE(got.has_value()) << c.arguments.dump();
        EXPECT_EQ(got.error(), acts::why("no_means", c.refusal));
    }
}

TEST(SpanWords, WritesBothDates) {
    EXPECT_EQ(span_words(Span{at(2026, 11, 18, 10, 0), at(2026, 12, 2, 23, 59)}), "2026-11-18 to 2026-12-02");
    EXPECT_EQ(span_words(std::nullopt), "");
}

TEST(WhenOf, TellsTheStartAndTheEndWhenThereIsOne) {
    const struct {
        Fields fields;
        std::string when;
    } cases[] = {
        {{{"starts", "2026-11-18 10:00"}, {"ends", "2026-11-18 11:00"}},
         "2026-11-18 10:00 to 2026-11-18 11:00"},
        {{{"starts", "2026-11-18"}, {"ends", "2026-11-18"}}, "2026-11-18"},
        {{{"starts", "2026-11-18 10:00"}}, "2026-11-18 10:00"},
        {{{"ends", "2026-11-18 11:00"}}, ""},
        {{{"starts", "a"}, {"starts", "b"}, {"ends", "c"}}, "a to c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(when_of(c.fields), c.when);
}

}  // namespace
}  // namespace computer::records
