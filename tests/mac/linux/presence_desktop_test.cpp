// Whether the member asked for less motion, as this build reads it from the desktop's own settings through
// GSettings (GNOME's org.gnome.desktop.interface enable-animations), in a desktop session of the test's own
// whose settings are kept in memory.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "mac/presence.hpp"

namespace mac {
namespace {

TEST(PresenceMotion, IsLessWhereTheDesktopsAnimationsAreOff) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "this machine has no GNOME interface settings (gsettings-desktop-schemas)";
    g_settings_schema_unref(schema);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const auto presence = built_in<Presence>();

    EXPECT_FALSE(presence->reduce_motion());
    ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", FALSE));
    g_settings_sync();
    EXPECT_TRUE(presence->reduce_motion());
    ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", TRUE));
    g_settings_sync();
    EXPECT_FALSE(presence->reduce_motion());
    g_object_unref(settings);
}

}  // namespace
}  // namespace mac
