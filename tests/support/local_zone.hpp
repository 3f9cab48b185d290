// The local time zone set for one scope (TZ, read again by the C library at once); the zone before comes back
// when it ends. The environment is the process's: use it only while no other thread reads it. Also `at`, an
// instant written as the local wall clock.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "computer/records/mac/dates.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class LocalZone {
public:
    explicit LocalZone(std::string zone) : env_(std::in_place, "TZ", std::move(zone)) { ::tzset(); }
    ~LocalZone() {
        env_.reset();
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<ScopedEnv> env_;
};

// The instant of that wall-clock time in the local time zone.
inline base::WallTime at(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour = 0,
                         std::uint32_t minute = 0) {
    return computer::records::mac::date_of(computer::records::Civil{year, month, day, hour, minute, false});
}

}  // namespace test_support
