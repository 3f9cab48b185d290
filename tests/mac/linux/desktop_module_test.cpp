#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "mac/linux/desktop.hpp"
#include "mac/linux/desktop/module.hpp"
#include "support/stand_ins.hpp"

namespace {

// The module as the program finds it beside itself: it loads on its own (every symbol it needs is in its
// libraries, none in the program) and hands out each service.
TEST(DesktopModule, LoadsBesideTheProgramAndHandsOutEachService) {
    const auto path = test_support::tool("wenlox-desktop.so");
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    for (const char* entry :
         {"wenlox_desktop_file_index", "wenlox_desktop_opener", "wenlox_desktop_workspace",
          "wenlox_desktop_notifications", "wenlox_desktop_accessibility", "wenlox_desktop_accessibility_bus",
          "wenlox_desktop_session", "wenlox_desktop_host"})
        EXPECT_NE(::dlsym(handle, entry), nullptr) << entry;

    using Made = mac::Accessibility* (*)();
    const auto made = reinterpret_cast<Made>(::dlsym(handle, "wenlox_desktop_accessibility"));
    ASSERT_NE(made, nullptr);
    const std::unique_ptr<mac::Accessibility> accessibility{made()};
    // No process has the pid 0: there is no app to read, bus or no bus.
    EXPECT_EQ(accessibility->application(0), nullptr);
}

// Whether an accessibility bus could answer is told from the environment alone, so that a desktop without
// one never loads the module.
class BusMayAnswer : public ::testing::Test {
protected:
    test_support::TempDir runtime;
    test_support::ScopedEnv at_spi{"AT_SPI_BUS_ADDRESS", std::nullopt};
    test_support::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    test_support::ScopedEnv display{"DISPLAY", std::nullopt};
    test_support::ScopedEnv folder{"XDG_RUNTIME_DIR", runtime.path().string()};
};

TEST_F(BusMayAnswer, NotWithoutABusOrADisplay) {
    EXPECT_FALSE(mac::desktop::bus_may_answer());
    EXPECT_FALSE(mac::desktop::accessibility_bus());
    // A file named as the bus is no bus.
    test_support::write_file(runtime.path() / "bus", "");
    EXPECT_FALSE(mac::desktop::bus_may_answer());
}

TEST_F(BusMayAnswer, WhenOneIsNamedOrTheSessionBusListens) {
    for (const char* name : {"AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}) {
        test_support::ScopedEnv named{name, "unix:path=/nowhere"};
        EXPECT_TRUE(mac::desktop::bus_may_answer()) << name;
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string socket_path = (runtime.path() / "bus").string();
    ASSERT_LT(socket_path.size(), sizeof(where.sun_path));
    std::memcpy(where.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&where), sizeof(where)), 0);
    EXPECT_TRUE(mac::desktop::bus_may_answer());
    ::close(listening);
}

}  // namespace
