// The Accessibility engine over a fake tree: a manual clock for its waits and limits, and a woken register of
// its own whose idle thread sleeps on a clock of its own, moved only by a test that means to rest apps.
#pragma once

#include "base/clock.hpp"
#include "computer/platform/mac/waking.hpp"
#include "support/fake_ax.hpp"
#include "support/faked.hpp"

namespace test_support {

struct FakeEngine {
    Faked<mac::Accessibility, FakeAccessibility> ax;
    base::ManualClock clock;
    base::ManualClock idle_clock;
    computer::platform::mac::Woken woken{idle_clock};
    computer::platform::mac::Engine engine{clock, woken};
};

}  // namespace test_support
