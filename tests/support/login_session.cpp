#include "support/login_session.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/processes.hpp"
#include "support/session_bus.hpp"

namespace test_support {
namespace {

constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

GVariant* hints(bool locked, bool idle, guint64 since_us) {
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&values, "{sv}", "LockedHint", g_variant_new_boolean(locked));
    g_variant_builder_add(&values, "{sv}", "IdleHint", g_variant_new_boolean(idle));
    g_variant_builder_add(&values, "{sv}", "IdleSinceHint", g_variant_new_uint64(since_us));
    return g_variant_builder_end(&values);
}

}  // namespace

BusMock::BusMock(const char* name, const char* path, const char* interface) : name_(name) {
    auto started = base::proc::start(
        {.program = "/usr/bin/python3", .args = {"-m", "dbusmock", "--session", name, path, interface}});
    if (!started) {
        ADD_FAILURE() << started.error();
        return;
    }
    mock_ = std::move(*started);
    EXPECT_TRUE(eventually([name] { return name_owned(name); }));
}

BusMock::~BusMock() {
    mock_.end();
    EXPECT_TRUE(eventually([this] { return !name_owned(name_); }));
}

void BusMock::ask(const char* path, const char* method, GVariant* arguments) const {
    if (GVariant* reply = bus_call(name_, path, kMock, method, arguments)) g_variant_unref(reply);
}

Logind::Logind(const char* path, bool by_pid)
    : mock_(kLogin, kLoginPath, "org.freedesktop.login1.Manager"), path_(path) {
    if (by_pid)
        mock_.ask(kLoginPath, "AddMethod",
                  g_variant_new("(sssss)", "", "GetSessionByPID", "u", "o",
                                (std::string("ret = dbus.ObjectPath('") + path + "')").c_str()));
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a(ssss)"));
    mock_.ask(kLoginPath, "AddObject",
              g_variant_new("(ss@a{sv}a(ssss))", path, kLoginSession, hints(false, false, 0), &none));
}

void Logind::set(bool locked, bool idle, guint64 since_us) const {
    mock_.ask(path_, "UpdateProperties",
              g_variant_new("(s@a{sv})", kLoginSession, hints(locked, idle, since_us)));
}

ScreenSaver::ScreenSaver() : mock_(kScreenSaver, kScreenSaverPath, kScreenSaver) {
    set(false, 0);
}

void ScreenSaver::set(bool active, guint32 idle_seconds) const {
    // A method added again replaces the one before.
    const std::string answers[] = {std::string("ret = ") + (active ? "True" : "False"),
                                   "ret = " + std::to_string(idle_seconds)};
    mock_.ask(kScreenSaverPath, "AddMethods",
              g_variant_new_parsed("(%s, [('GetActive', '', 'b', %s), ('GetSessionIdleTime', '', 'u', %s)])",
                                   kScreenSaver, answers[0].c_str(), answers[1].c_str()));
}

}  // namespace test_support
