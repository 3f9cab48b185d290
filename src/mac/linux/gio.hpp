// What this build's services over GIO share: owners that give GLib's objects, texts and errors back when
// they end, and the member's session bus.
#pragma once

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mac::gio {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct Free {
    void operator()(gchar* text) const { g_free(text); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

// A GObject held by one reference.
template <class T>
using Object = std::unique_ptr<T, Unref>;
using Text = std::unique_ptr<gchar, Free>;
using Error = std::unique_ptr<GError, ErrorFree>;
// A GVariant held by one reference (a floating one is sunk by whoever takes it first).
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The member's session bus: the address the session gives, else the bus of the user's own runtime folder
// (where GLib looks too). A bus is never launched for the asking.
inline std::optional<std::string> session_bus() {
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) return given;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return std::nullopt;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
    const Text escaped{g_dbus_address_escape_value(socket.c_str())};
    return std::string("unix:path=") + escaped.get();
}

}  // namespace mac::gio
