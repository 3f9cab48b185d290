// Pictures of the screen in a Wayland session, where no program may read another's window: through the
// desktop portal's Screenshot (xdg-desktop-portal on the session bus), which the desktop answers itself and
// which may ask the member first; or, interactive, the picture the member takes in the portal's own dialog.
// The portal answers a request on an object of its own, named from this connection's name and a token of the
// request's, whose Response signal is heard on a main context of the asking thread's own until it comes or
// the limit passes (the request is closed then).
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "mac/linux/desktop/bus.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/gio.hpp"

namespace {

using mac::desktop::Bus;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kRequestFolder = "/org/freedesktop/portal/desktop/request/";
// What the portal answers when the picture was taken.
constexpr guint32 kGranted = 0;

Bus& portal_bus() {
    static Bus bus{G_BUS_TYPE_SESSION};
    return bus;
}

struct Answer {
    std::optional<guint32> response;
    std::string uri;
};

void answered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* values,
              gpointer data) {
    auto& answer = *static_cast<Answer*>(data);
    if (answer.response || !g_variant_is_of_type(values, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 0;
    GVariant* results = nullptr;
    g_variant_get(values, "(u@a{sv})", &response, &results);
    const mac::gio::Variant held{results};
    const gchar* uri = nullptr;
    if (g_variant_lookup(results, "uri", "&s", &uri) && uri) answer.uri = uri;
    answer.response = response;
}

}  // namespace

extern "C" bool wenlox_desktop_screenshot_portal() {
    const auto version =
        mac::desktop::call(portal_bus(), kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kScreenshot, "version"), G_VARIANT_TYPE("(v)"));
    return static_cast<bool>(version);
}

extern "C" bool wenlox_desktop_screenshot(long long limit_ms, bool interactive, std::string* file_or_why) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    const auto left = [&] {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return static_cast<gint>(std::max<long long>(rest.count(), 1));
    };
    const auto connection = portal_bus().get();
    if (!connection) {
        *file_or_why = "the session bus cannot be reached";
        return false;
    }
    // The request's object, as the portal names it: this connection's name without its colon, dots as
    // underscores, then the request's own token.
    std::string sender = g_dbus_connection_get_unique_name(connection.get());
    if (sender.starts_with(':')) sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    const mac::gio::Text random{g_uuid_string_random()};
    std::string token = std::string("wenlox_") + random.get();
    for (char& c : token)
        if (c == '-') c = '_';
    std::string request = kRequestFolder + sender + "/" + token;

    GMainContext* context = mac::desktop::own_context();
    Answer answer;
    const auto subscribe = [&](const std::string& path) {
        return g_dbus_connection_signal_subscribe(connection.get(), kPortal, kRequest, "Response",
                                                  path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &answered,
                                                  &answer, nullptr);
    };
    guint subscription = subscribe(request);
    const auto ended = [&] {
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        mac::desktop::let_go(context);
    };

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(interactive));
    GError* raw = nullptr;
    const mac::gio::Variant handle{
        g_dbus_connection_call_sync(connection.get(), kPortal, kPortalPath, kScreenshot, "Screenshot",
                                    g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                                    G_DBUS_CALL_FLAGS_NONE, left(), nullptr, &raw)};
    const mac::gio::Error error{raw};
    if (!handle) {
        ended();
        *file_or_why = error ? error->message : "the portal did not answer";
        return false;
    }
    const gchar* named = nullptr;
    g_variant_get(handle.get(), "(&o)", &named);
    // An older portal names the request otherwise: its answer is heard there.
    if (request != named) {
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        request = named;
        subscription = subscribe(request);
    }
    while (!answer.response && std::chrono::steady_clock::now() < until)
        mac::desktop::turn(context, left());
    ended();
    if (!answer.response) {
        (void)mac::desktop::send(portal_bus(), kPortal, request.c_str(), kRequest, "Close", nullptr);
        *file_or_why = "the member did not answer the screenshot in time";
        return false;
    }
    if (*answer.response != kGranted || answer.uri.empty()) {
        *file_or_why = "the screenshot was not given";
        return false;
    }
    const mac::gio::Text file{g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr)};
    if (!file) {
        *file_or_why = "the screenshot is no file of this computer";
        return false;
    }
    *file_or_why = file.get();
    return true;
}
