// The desktop module's way onto the member's session bus and the system bus: one connection of its own to
// each, made when first asked for and made again after it closed, and calls that each have a short limit, so
// that a bus or a service that does not answer never holds up whoever asks.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>

#include "mac/linux/gio.hpp"

namespace mac::desktop {

inline constexpr gint kCallLimitMs = 500;

// One bus; a bus that is not there is asked for again on the next call.
class Bus {
public:
    explicit Bus(GBusType type) : type_(type) {}

    // The connection; nothing when the bus cannot be reached.
    gio::Object<GDBusConnection> get();

private:
    // The session bus never launched for the asking; the system bus where the environment or GLib puts it.
    std::optional<std::string> where() const;

    const GBusType type_;
    std::mutex mutex_;
    gio::Object<GDBusConnection> connection_;  // under mutex_
};

// A call's reply, or nothing when the bus, the service or the method did not answer in time. A floating
// `arguments` is taken either way.
gio::Variant call(Bus& bus, const char* name, const char* path, const char* interface, const char* method,
                  GVariant* arguments, const GVariantType* reply, gint limit_ms = kCallLimitMs);

// Sends a call whose reply nobody waits for (the callee may answer only once it is done, which can take as
// long as the member does); whether it went out. A floating `arguments` is taken either way.
bool send(Bus& bus, const char* name, const char* path, const char* interface, const char* method,
          GVariant* arguments);

// A thread that waits for signals hears them on a main context of its own (`own_context`: a new one, pushed as
// its default), made before it subscribes. `turn` runs that context once, waking after at most `limit_ms` when
// nothing comes sooner, so that the thread checks what it waits for between turns; once its subscriptions are
// gone, `let_go` runs what they had queued, pops the context and lets it go.
GMainContext* own_context();
void turn(GMainContext* context, gint limit_ms);
void let_go(GMainContext* context);

}  // namespace mac::desktop
