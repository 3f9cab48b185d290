// Whether the member asked for less motion, as the desktop keeps it: GNOME's interface setting
// `enable-animations` (org.gnome.desktop.interface), read through GSettings from the member's own settings
// store. A desktop whose machine lacks that schema keeps no such setting here.
#include <gio/gio.h>

#include "mac/linux/desktop/module.hpp"

namespace {

constexpr const char* kInterface = "org.gnome.desktop.interface";
constexpr const char* kAnimations = "enable-animations";

}  // namespace

extern "C" int wenlox_desktop_reduce_motion() {
    // Looked up first: GSettings ends the program for a schema it was not given.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return -1;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterface, TRUE);
    if (!schema) return -1;
    int reduce = -1;
    if (g_settings_schema_has_key(schema, kAnimations)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        reduce = g_settings_get_boolean(settings, kAnimations) ? 0 : 1;
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return reduce;
}
