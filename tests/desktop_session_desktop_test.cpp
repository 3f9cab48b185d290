// The session the desktop tests run in (tests/support/desktop-session): its bus starts on demand only the
// services laid for the tests, never one the machine has installed, which would answer a test in the place of
// the server the test starts itself (or of no server at all).
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/session_bus.hpp"
#include "support/stand_ins.hpp"

namespace {

std::vector<std::string> activatable() {
    std::vector<std::string> names;
    GVariant* reply = test_support::bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "ListActivatableNames", nullptr);
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name))
        names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return names;
}

TEST(DesktopSession, TheBusStartsOnlyTheServicesLaidForTheTests) {
    // The desktop's shared store is laid by the session itself; the bus names itself too.
    for (const auto& name : activatable())
        EXPECT_TRUE(name == "org.freedesktop.DBus" || name.starts_with("org.gnome.evolution.dataserver."))
            << name << " would be started from the machine's own services";

    // One a test lays in its home is found once the bus reads its folders again.
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    test_support::write_file(std::filesystem::path(data) / "dbus-1/services/org.example.Laid.service",
                             "[D-BUS Service]\nName=org.example.Laid\nExec=/bin/false\n");
    GVariant* reloaded = test_support::bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReloadConfig", nullptr);
    ASSERT_NE(reloaded, nullptr);
    g_variant_unref(reloaded);
    const auto names = activatable();
    EXPECT_NE(std::find(names.begin(), names.end(), "org.example.Laid"), names.end());
}

}  // namespace
