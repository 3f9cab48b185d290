#include "computer/records/mac/dates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/local_zone.hpp"

namespace computer::records::mac {
namespace {

namespace chrono = std::chrono;

base::WallTime utc(int year, unsigned month, unsigned day, int hour, int minute) {
    return chrono::sys_days{chrono::year{year} / chrono::month{month} / chrono::day{day}} +
           chrono::hours{hour} + chrono::minutes{minute};
}

class InZone : public ::testing::Test {
protected:
    test_support::LocalZone zone{"America/New_York"};
};

TEST_F(InZone, WallClockTimesLandWhereTheSecondLookAtTheOffsetSays) {
    const struct {
        std::string wall;
        base::WallTime instant;
    } cases[] = {
        {"2026-01-15T12:00", utc(2026, 1, 15, 17, 0)},
        {"2026-07-15T12:00", utc(2026, 7, 15, 16, 0)},
        // The clocks skip 02:00 to 03:00 on 8 March: 02:30 is read on the old offset, as 01:30 EST.
        {"2026-03-08T02:30", utc(2026, 3, 8, 6, 30)},
        {"2026-03-08T03:00", utc(2026, 3, 8, 7, 0)},
        // 01:00 to 02:00 comes twice on 1 November: 01:30 is the first, still on daylight time.
        {"2026-11-01T01:30", utc(2026, 11, 1, 5, 30)},
        {"2026-11-01T02:00", utc(2026, 11, 1, 7, 0)},
        {"1969-12-31T19:00", utc(1970, 1, 1, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(date_of(*Civil::parse(c.wall)), c.instant) << c.wall;
}

TEST_F(InZone, InstantsReadAsTheLocalWallClock) {
    const struct {
        base::WallTime instant;
        std::string wall;
    } cases[] = {
        {utc(2026, 1, 15, 17, 0), "2026-01-15 12:00"},
        {utc(2026, 11, 1, 5, 30), "2026-11-01 01:30"},
        // The same wall clock an hour later, now on standard time.
        {utc(2026, 11, 1, 6, 30), "2026-11-01 01:30"},
        {utc(2026, 3, 8, 7, 0), "2026-03-08 03:00"},
        // Seconds are dropped, towards the past before 1970 too.
        {utc(2026, 1, 15, 17, 0) + chrono::seconds{59}, "2026-01-15 12:00"},
        {utc(1970, 1, 1, 0, 0) - chrono::seconds{1}, "1969-12-31 18:59"},
    };
    for (const auto& c : cases) {
        const Civil civil = civil_of(c.instant);
        EXPECT_EQ(date_time_text(civil), c.wall);
        EXPECT_FALSE(civil.date_only);
    }
}

}  // namespace
}  // namespace computer::records::mac
