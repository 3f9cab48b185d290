// The local time zone set for one scope (TZ, read again by the C library at once); the zone before comes back
// when it ends. The environment is the process's: use it only while no other thread reads it.
#pragma once

#include <time.h>

#include <optional>
#include <string>
#include <utility>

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

}  // namespace test_support
