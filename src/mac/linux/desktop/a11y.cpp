#include "mac/linux/a11y.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "mac/linux/desktop/module.hpp"
#include "mac/linux/kept.hpp"

namespace mac::a11y {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// How long the session's bus launcher is given to name the accessibility bus.
constexpr Millis kLaunchLimit = 5s;
constexpr Millis kPidLimit = 2s;

// The accessibility bus's address: the environment's, else the session bus's launcher's.
std::optional<std::string> address() {
    if (const char* set = std::getenv("AT_SPI_BUS_ADDRESS"); set && *set) return std::string{set};
    GError* error = nullptr;
    const gio::Object<GDBusConnection> session{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)};
    const gio::Error session_error{error};
    if (!session) return std::nullopt;
    // The program lives on when the session bus goes; GIO would end it by default.
    g_dbus_connection_set_exit_on_close(session.get(), FALSE);
    error = nullptr;
    const gio::Variant reply{
        g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                    static_cast<gint>(kLaunchLimit.count()), nullptr, &error)};
    const gio::Error call_error{error};
    if (!reply) return std::nullopt;
    const char* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    if (!text || !*text) return std::nullopt;
    return std::string{text};
}

Fault fault_of(GError* error) {
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return Fault::timed_out;
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return Fault::no_bus;
    return Fault::failed;
}

gint millis(Millis limit) {
    return static_cast<gint>(std::max<Millis::rep>(1, limit.count()));
}

}  // namespace

gio::Object<GDBusConnection> connection() {
    // Never destroyed: acts may still be asking while the program's statics go.
    static auto* const kept = new Kept<gio::Object<GDBusConnection>>;
    std::lock_guard hold{kept->mutex()};
    const auto* bus = kept->get(
        [] {
            const auto where = address();
            if (!where) return gio::Object<GDBusConnection>{};
            GError* error = nullptr;
            gio::Object<GDBusConnection> made{g_dbus_connection_new_for_address_sync(
                where->c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error)};
            const gio::Error made_error{error};
            return made;
        },
        [](const gio::Object<GDBusConnection>& made) { return g_dbus_connection_is_closed(made.get()); });
    if (!bus) return nullptr;
    return gio::Object<GDBusConnection>{static_cast<GDBusConnection*>(g_object_ref(bus->get()))};
}

Reply call(const Ref& at, const char* interface, const char* method, GVariant* arguments,
           const char* reply_type, Millis limit) {
    const auto bus = connection();
    if (!bus) {
        if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
        return std::unexpected(Fault::no_bus);
    }
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus.get(), at.bus.c_str(), at.path.c_str(), interface, method, arguments,
                                    reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, millis(limit), nullptr, &error);
    const gio::Error held_error{error};
    if (!reply) return std::unexpected(fault_of(error));
    return gio::Variant{reply};
}

Reply property(const Ref& at, const char* interface, const char* name, Millis limit) {
    auto reply = call(at, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name),
                      "(v)", limit);
    if (!reply) return reply;
    GVariant* inner = nullptr;
    g_variant_get(reply->get(), "(v)", &inner);
    return gio::Variant{inner};
}

std::expected<void, Fault> set_property(const Ref& at, const char* interface, const char* name,
                                        GVariant* value, Millis limit) {
    auto reply = call(at, "org.freedesktop.DBus.Properties", "Set",
                      g_variant_new("(ssv)", interface, name, value), nullptr, limit);
    if (!reply) return std::unexpected(reply.error());
    return {};
}

std::vector<Ref> refs(GVariant* list) {
    std::vector<Ref> out;
    if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(so)"))) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const char* bus = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path))
        out.push_back({bus, path});
    return out;
}

std::optional<std::int64_t> pid_of(const std::string& bus, Millis limit) {
    // The bus itself knows each connection's process, whether or not the app still answers.
    const auto pid = call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)", limit);
    if (!pid) return std::nullopt;
    guint32 number = 0;
    g_variant_get(pid->get(), "(u)", &number);
    return static_cast<std::int64_t>(number);
}

std::vector<App> applications(Millis limit) {
    std::vector<App> apps;
    const auto children = call({kRegistry, kRoot}, kAccessible, "GetChildren", nullptr, "(a(so))", limit);
    if (!children) return apps;
    const gio::Variant list{g_variant_get_child_value(children->get(), 0)};
    for (auto& root : refs(list.get())) {
        const auto pid = pid_of(root.bus, std::min(limit, kPidLimit));
        if (pid) apps.push_back({std::move(root), *pid});
    }
    return apps;
}

std::optional<Ref> application_of(std::int64_t pid, Millis limit) {
    // The app found last for the process is asked about first: the bus knows which process holds a name, so
    // one call tells whether it still is this one.
    static std::mutex mutex;
    static std::map<std::int64_t, Ref> found;
    std::optional<Ref> known;
    {
        std::lock_guard hold{mutex};
        if (const auto at = found.find(pid); at != found.end()) known = at->second;
    }
    if (known && pid_of(known->bus, std::min(limit, kPidLimit)) == pid) return known;
    for (auto& app : applications(limit)) {
        if (app.pid != pid) continue;
        std::lock_guard hold{mutex};
        found.insert_or_assign(pid, app.root);
        return std::move(app.root);
    }
    std::lock_guard hold{mutex};
    found.erase(pid);
    return std::nullopt;
}

}  // namespace mac::a11y

extern "C" bool wenlox_desktop_accessibility_bus() {
    return mac::a11y::connection() != nullptr;
}
