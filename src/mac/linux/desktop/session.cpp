// The member's login session and the computer's own name as the system buses tell them: logind's session
// (the caller's, else the user's display session) for the screen lock and the idle time, the desktop's
// screensaver on the session bus where logind says nothing, and hostnamed's pretty name. Every call has a
// short limit, so that a bus or a service that does not answer never holds up the poll that asks.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mac/host.hpp"
#include "mac/linux/desktop/bus.hpp"
#include "mac/linux/gio.hpp"
#include "mac/session.hpp"

namespace mac {
namespace {

using desktop::Bus;
using desktop::call;
using desktop::kCallLimitMs;

// hostnamed is started on demand by the system bus; the name is read rarely, so it may take that start.
constexpr gint kHostNameLimitMs = 3000;

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";
// logind's name for the caller's display session when the caller runs outside any session.
constexpr const char* kAutoSession = "/org/freedesktop/login1/session/auto";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kGnomeScreenSaver = "org.gnome.ScreenSaver";
constexpr const char* kGnomeScreenSaverPath = "/org/gnome/ScreenSaver";
constexpr const char* kHostName = "org.freedesktop.hostname1";
constexpr const char* kHostNamePath = "/org/freedesktop/hostname1";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// A property's value, unboxed; nothing when it could not be read.
gio::Variant property(Bus& bus, const char* name, const char* path, const char* interface, const char* key,
                      gint limit_ms = kCallLimitMs) {
    const auto reply = call(bus, name, path, kProperties, "Get", g_variant_new("(ss)", interface, key),
                            G_VARIANT_TYPE("(v)"), limit_ms);
    if (!reply) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    return gio::Variant{boxed};
}

// What logind's session says: its lock hint, and whether and since when (µs of the real-time clock) it is
// idle; each absent where logind gave no value of its type.
struct LoginSession {
    std::optional<bool> locked;
    std::optional<bool> idle;
    std::optional<std::uint64_t> idle_since_us;
};

class LinuxSession final : public Session {
public:
    std::optional<double> idle_seconds() override {
        const auto login = login_session();
        // Only a session whose idle state was ever set tells how long the member has been away.
        if (login.idle && login.idle_since_us && *login.idle_since_us > 0) {
            if (!*login.idle) return 0.0;
            const auto now = static_cast<std::int64_t>(g_get_real_time());
            return static_cast<double>(now - static_cast<std::int64_t>(*login.idle_since_us)) / 1e6;
        }
        const auto reply = call(session_, kScreenSaver, kScreenSaverPath, kScreenSaver, "GetSessionIdleTime",
                                nullptr, G_VARIANT_TYPE("(u)"));
        if (!reply) return std::nullopt;
        guint32 seconds = 0;
        g_variant_get(reply.get(), "(u)", &seconds);
        return static_cast<double>(seconds);
    }

    std::optional<bool> locked() override {
        if (const auto login = login_session(); login.locked) return login.locked;
        for (const auto& [name, path] : {std::pair{kScreenSaver, kScreenSaverPath},
                                         std::pair{kGnomeScreenSaver, kGnomeScreenSaverPath}}) {
            const auto reply = call(session_, name, path, name, "GetActive", nullptr, G_VARIANT_TYPE("(b)"));
            if (!reply) continue;
            gboolean active = FALSE;
            g_variant_get(reply.get(), "(b)", &active);
            return active != FALSE;
        }
        return std::nullopt;
    }

private:
    LoginSession login_session() {
        LoginSession read;
        const auto path = session_path();
        const auto reply = call(system_, kLogin, path.c_str(), kProperties, "GetAll",
                                g_variant_new("(s)", kLoginSession), G_VARIANT_TYPE("(a{sv})"));
        if (!reply) return read;
        const gio::Variant all{g_variant_get_child_value(reply.get(), 0)};
        gboolean flag = FALSE;
        guint64 since = 0;
        if (g_variant_lookup(all.get(), "LockedHint", "b", &flag)) read.locked = flag != FALSE;
        if (g_variant_lookup(all.get(), "IdleHint", "b", &flag)) read.idle = flag != FALSE;
        if (g_variant_lookup(all.get(), "IdleSinceHint", "t", &since)) read.idle_since_us = since;
        return read;
    }

    // The session this process runs in, else the one logind picks for the caller (its user's display
    // session).
    std::string session_path() {
        const auto reply =
            call(system_, kLogin, kLoginPath, kLoginManager, "GetSessionByPID",
                 g_variant_new("(u)", static_cast<guint32>(::getpid())), G_VARIANT_TYPE("(o)"));
        if (!reply) return kAutoSession;
        const char* path = nullptr;
        g_variant_get(reply.get(), "(&o)", &path);
        return path;
    }

    Bus system_{G_BUS_TYPE_SYSTEM};
    Bus session_{G_BUS_TYPE_SESSION};
};

// The pretty name the member gave the machine, which hostnamed keeps; empty where it gives none.
class LinuxHost final : public Host {
public:
    std::string computer_name() override {
        const auto value =
            property(system_, kHostName, kHostNamePath, kHostName, "PrettyHostname", kHostNameLimitMs);
        if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return {};
        return g_variant_get_string(value.get(), nullptr);
    }

private:
    Bus system_{G_BUS_TYPE_SYSTEM};
};

}  // namespace
}  // namespace mac

extern "C" mac::Session* wenlox_desktop_session() {
    return new mac::LinuxSession();
}

extern "C" mac::Host* wenlox_desktop_host() {
    return new mac::LinuxHost();
}
