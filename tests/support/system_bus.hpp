// The fixture of a desktop test whose system bus is its private session bus: DBUS_SYSTEM_BUS_ADDRESS names
// the session bus for the suite's tests (and for the programs they start with this environment), and is
// taken back once the suite is done.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace test_support {

class SystemBusIsSessionBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(session, nullptr);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
    }
    static void TearDownTestSuite() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
};

}  // namespace test_support
