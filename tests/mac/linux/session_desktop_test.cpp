// The member's login session and the computer's pretty name as this build reads them over D-Bus, with
// python3-dbusmock playing logind, the desktop's screensaver and hostnamed. The private session bus the
// desktop tests run on stands in for the system bus too (DBUS_SYSTEM_BUS_ADDRESS names it).
#include <gio/gio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "mac/host.hpp"
#include "mac/session.hpp"
#include "support/login_session.hpp"
#include "support/system_bus.hpp"

namespace mac {
namespace {

constexpr const char* kHostName = "org.freedesktop.hostname1";
constexpr const char* kHostNamePath = "/org/freedesktop/hostname1";

using SessionOverDBus = test_support::SystemBusIsSessionBus;

TEST_F(SessionOverDBus, ReadsTheLockAndTheIdleTimeFromLogindsSession) {
    struct Case {
        const char* path;
        bool by_pid;
    };
    for (const Case& c : {Case{"/org/freedesktop/login1/session/c1", true},
                          Case{"/org/freedesktop/login1/session/auto", false}}) {
        SCOPED_TRACE(c.path);
        const test_support::Logind logind{c.path, c.by_pid};
        const auto now = static_cast<guint64>(g_get_real_time());

        logind.set(false, false, now);
        EXPECT_EQ(session().locked(), std::optional{false});
        EXPECT_EQ(session().idle_seconds(), std::optional{0.0});

        // Idle for four minutes: the time is counted from when logind says the member went idle.
        logind.set(true, true, now - 240'000'000);
        EXPECT_EQ(session().locked(), std::optional{true});
        const auto idle = session().idle_seconds();
        ASSERT_TRUE(idle);
        EXPECT_GE(*idle, 240.0);
        EXPECT_LT(*idle, 300.0);
    }
}

TEST_F(SessionOverDBus, FallsBackToTheScreensaverAndElseKnowsNothing) {
    {
        const test_support::ScreenSaver screensaver;
        screensaver.set(true, 42);
        EXPECT_EQ(session().locked(), std::optional{true});
        EXPECT_EQ(session().idle_seconds(), std::optional{42.0});
    }
    EXPECT_EQ(session().locked(), std::nullopt);
    EXPECT_EQ(session().idle_seconds(), std::nullopt);
}

TEST_F(SessionOverDBus, NamesTheComputerByItsPrettyHostNameElseTheHostName) {
    char plain[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(plain, sizeof plain - 1), 0);
    {
        const test_support::BusMock hostnamed{kHostName, kHostNamePath, kHostName};
        hostnamed.ask(
            kHostNamePath, "AddProperty",
            g_variant_new("(ssv)", kHostName, "PrettyHostname", g_variant_new_string("Ada’s laptop")));
        EXPECT_EQ(host().computer_name(), "Ada’s laptop");
        hostnamed.ask(kHostNamePath, "UpdateProperties",
                      g_variant_new_parsed("(%s, {'PrettyHostname': <''>})", kHostName));
        EXPECT_EQ(host().computer_name(), plain);
    }
    EXPECT_EQ(host().computer_name(), plain);
}

}  // namespace
}  // namespace mac
