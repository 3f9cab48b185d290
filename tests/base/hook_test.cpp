#include "base/hook.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Hook, CallsItsBuiltInUntilAnotherIsPutInPlaceForAScope) {
    base::Hook<std::string(int)> named{[](int n) { return "built-in " + std::to_string(n); }};
    EXPECT_TRUE(named.filled());
    {
        base::Replaced fake{named, [](int n) { return "fake " + std::to_string(n); }};
        EXPECT_EQ(named(1), "fake 1");
        {
            base::Replaced emptied{named, nullptr};
            EXPECT_FALSE(named.filled());
        }
        EXPECT_EQ(named(2), "fake 2");
    }
    EXPECT_EQ(named(3), "built-in 3");
}

TEST(Hook, ANotificationNobodyFilledDoesNothing) {
    base::Hook<void(int&)> told;
    EXPECT_FALSE(told.filled());
    int seen = 0;
    told(seen);
    EXPECT_EQ(seen, 0);

    told.set([](int& n) { n = 5; });
    told(seen);
    EXPECT_EQ(seen, 5);
    told.set(nullptr);
    told(seen = 1);
    EXPECT_EQ(seen, 1);
}

TEST(Hook, ABodyMayInstallAnotherWhileItRuns) {
    base::Hook<int()> counted{[] { return 1; }};
    counted.set([&counted] {
        counted.set([] { return 3; });
        return 2;
    });
    EXPECT_EQ(counted(), 2);
    EXPECT_EQ(counted(), 3);
}

}  // namespace
