// The Mac's own name as a test sets it; install it with `mac::Installed<mac::Host>`.
#pragma once

#include <string>
#include <utility>

#include "mac/host.hpp"

namespace test_support {

struct FakeHost final : mac::Host {
    explicit FakeHost(std::string name) : name(std::move(name)) {}
    std::string computer_name() override { return name; }
    std::string name;
};

}  // namespace test_support
