#include "computer/platform/mac/waking.hpp"

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_ax.hpp"
#include "support/faked.hpp"

namespace computer::platform::mac {
namespace {

using test_support::FakeAccessibility;
using test_support::Faked;
using test_support::FakeElement;

// The settings of "AXManualAccessibility" an app was given, as truth values.
std::vector<bool> told(const FakeElement::Ptr& app) {
    std::vector<bool> out;
    for (const auto& [name, value] : app->sets()) {
        if (name == "AXManualAccessibility") out.push_back(std::get<bool>(value));
    }
    return out;
}

class AppWaking : public ::testing::Test {
protected:
    AppWaking() {
        for (const std::int64_t pid : {7, 8}) {
            apps[pid] = FakeElement::make("AXApplication");
            apps[pid]->settable("AXManualAccessibility");
            ax->add_app(pid, apps[pid]);
        }
    }
    Faked<::mac::Accessibility, FakeAccessibility> ax;
    std::map<std::int64_t, FakeElement::Ptr> apps;
    base::ManualClock clock;
};

TEST_F(AppWaking, RestsAnAppLeftAloneForMoreThanNinetySeconds) {
    struct Case {
        const char* what;
        std::optional<base::Duration> touched_at;
        base::Duration rested_by_pass_at;
    };
    const std::vector<Case> cases = {
        {"left alone", std::nullopt, 105s},  // at 90 s it is not yet more than 90 s
        {"read again at 80 s", 80s, 180s},   // not before 170 s
    };
    for (const auto& c : cases) {
        Woken woken{clock};
        const base::Instant woke = clock.now();
        woken.wake(7);
        std::optional<base::Duration> rested_at;
        for (base::Duration at = kIdlePass; at <= 240s && !rested_at; at += kIdlePass) {
            if (c.touched_at && at - kIdlePass < *c.touched_at && *c.touched_at <= at) {
                clock.advance(*c.touched_at - (clock.now() - woke));
                EXPECT_TRUE(woken.touch(7));
            }
            clock.advance(at - (clock.now() - woke));
            woken.rest_idle();
            if (!woken.holds(7)) rested_at = at;
        }
        EXPECT_EQ(rested_at, c.rested_by_pass_at) << c.what;
        EXPECT_EQ(told(apps[7]), (std::vector<bool>{false})) << c.what;  // woken by the test, rested here
        apps[7] = FakeElement::make("AXApplication");
        ax->add_app(7, apps[7]);
    }
}

// Moves the clock to the idle thread's next look, and waits (in real time, at most a few seconds) until it
// has looked and gone back to sleep.
bool next_pass(base::ManualClock& clock) {
    const auto deadline = clock.next_deadline();
    if (!deadline) return false;
    clock.advance(*deadline - clock.now());
    for (int tries = 0; tries < 5000; ++tries) {
        const auto next = clock.next_deadline();
        if (next && *next > clock.now()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST_F(AppWaking, TheIdleThreadLooksEveryFifteenSeconds) {
    Woken woken{clock};
    const base::Instant woke = clock.now();
    woken.wake(7);
    ASSERT_TRUE(clock.await_waiting(1));
    while (woken.holds(7)) {
        ASSERT_LT(clock.now() - woke, 200s) << "never rested";
        ASSERT_TRUE(next_pass(clock));
    }
    EXPECT_EQ(clock.now() - woke, 105s);
    EXPECT_EQ(told(apps[7]), (std::vector<bool>{false}));
}

TEST_F(AppWaking, TouchingAnAppNeverWokenChangesNothing) {
    Woken woken{clock};
    EXPECT_FALSE(woken.touch(7));
    EXPECT_FALSE(woken.holds(7));
    clock.advance(200s);
    woken.rest_idle();
    EXPECT_TRUE(told(apps[7]).empty());
}

TEST_F(AppWaking, RestsEveryWokenAppAtTheEnd) {
    Woken woken{clock};
    woken.wake(7);
    woken.wake(8);
    woken.wake(-1);  // never rested: no process has it
    woken.rest_all();
    EXPECT_EQ(told(apps[7]), (std::vector<bool>{false}));
    EXPECT_EQ(told(apps[8]), (std::vector<bool>{false}));
    EXPECT_FALSE(woken.holds(7));
    EXPECT_FALSE(woken.holds(8));
    woken.rest_all();  // nothing left to rest
    EXPECT_EQ(told(apps[7]).size(), 1u);
}

TEST_F(AppWaking, WakingTellsTheAppAndWorksOnlyWhenItTakesIt) {
    EXPECT_TRUE(tell(apps[7], true));
    EXPECT_EQ(apps[7]->now("AXManualAccessibility"), ::mac::Value{true});
    EXPECT_FALSE(tell(FakeElement::make("AXApplication"), true));  // not settable there
    EXPECT_FALSE(tell(nullptr, true));
}

}  // namespace
}  // namespace computer::platform::mac
