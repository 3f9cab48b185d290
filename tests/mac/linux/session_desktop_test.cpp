// The member's login session and the computer's pretty name as this build reads them over D-Bus, with
// python3-dbusmock playing logind, the desktop's screensaver and hostnamed. The private session bus the
// desktop tests run on stands in for the system bus too (DBUS_SYSTEM_BUS_ADDRESS names it).
#include <gio/gio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/proc.hpp"
#include "mac/host.hpp"
#include "mac/session.hpp"
#include "support/processes.hpp"
#include "support/session_bus.hpp"

namespace mac {
namespace {

constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kHostName = "org.freedesktop.hostname1";

void ask(const char* name, const char* path, const char* method, GVariant* arguments) {
    if (GVariant* reply = test_support::bus_call(name, path, kMock, method, arguments))
        g_variant_unref(reply);
}

// One dbusmock service on the bus, for as long as it lives.
class Mocked {
public:
    Mocked(const char* name, const char* path, const char* interface) : name_(name) {
        auto started = base::proc::start(
            {.program = "/usr/bin/python3", .args = {"-m", "dbusmock", "--session", name, path, interface}});
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        mock_ = std::move(*started);
        EXPECT_TRUE(test_support::eventually([name] { return test_support::name_owned(name); }));
    }
    ~Mocked() {
        mock_.end();
        EXPECT_TRUE(test_support::eventually([this] { return !test_support::name_owned(name_); }));
    }

private:
    const char* name_;
    base::proc::Started mock_;
};

// logind with one session at `path`, found by our pid where `by_pid`, else only as the caller's display
// session.
class Logind {
public:
    Logind(const char* path, bool by_pid) : path_(path) {
        if (by_pid)
            ask(kLogin, kLoginPath, "AddMethod",
                g_variant_new("(sssss)", "", "GetSessionByPID", "u", "o",
                              (std::string("ret = dbus.ObjectPath('") + path + "')").c_str()));
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE("a(ssss)"));
        ask(kLogin, kLoginPath, "AddObject",
            g_variant_new("(ss@a{sv}a(ssss))", path, kSessionInterface, hints(false, false, 0), &none));
    }

    void set(bool locked, bool idle, guint64 since_us) {
        ask(kLogin, path_, "UpdateProperties",
            g_variant_new("(s@a{sv})", kSessionInterface, hints(locked, idle, since_us)));
    }

private:
    static GVariant* hints(bool locked, bool idle, guint64 since_us) {
        GVariantBuilder values;
        g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&values, "{sv}", "LockedHint", g_variant_new_boolean(locked));
        g_variant_builder_add(&values, "{sv}", "IdleHint", g_variant_new_boolean(idle));
        g_variant_builder_add(&values, "{sv}", "IdleSinceHint", g_variant_new_uint64(since_us));
        return g_variant_builder_end(&values);
    }

    Mocked mock_{kLogin, kLoginPath, "org.freedesktop.login1.Manager"};
    const char* path_;
};

class SessionOverDBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The system bus of this test is its session bus.
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(session, nullptr);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
    }
    static void TearDownTestSuite() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
};

TEST_F(SessionOverDBus, ReadsTheLockAndTheIdleTimeFromLogindsSession) {
    struct Case {
        const char* path;
        bool by_pid;
    };
    for (const Case& c : {Case{"/org/freedesktop/login1/session/c1", true},
                          Case{"/org/freedesktop/login1/session/auto", false}}) {
        SCOPED_TRACE(c.path);
        Logind logind{c.path, c.by_pid};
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
        Mocked screensaver{kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver};
        ask(kScreenSaver, "/org/freedesktop/ScreenSaver", "AddMethods",
            g_variant_new_parsed("(%s, [('GetActive', '', 'b', 'ret = True'),"
                                 " ('GetSessionIdleTime', '', 'u', 'ret = 42')])",
                                 kScreenSaver));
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
        Mocked hostnamed{kHostName, "/org/freedesktop/hostname1", kHostName};
        ask(kHostName, "/org/freedesktop/hostname1", "AddProperty",
            g_variant_new("(ssv)", kHostName, "PrettyHostname", g_variant_new_string("Ada’s laptop")));
        EXPECT_EQ(host().computer_name(), "Ada’s laptop");
        ask(kHostName, "/org/freedesktop/hostname1", "UpdateProperties",
            g_variant_new_parsed("(%s, {'PrettyHostname': <''>})", kHostName));
        EXPECT_EQ(host().computer_name(), plain);
    }
    EXPECT_EQ(host().computer_name(), plain);
}

}  // namespace
}  // namespace mac
