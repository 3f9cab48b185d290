// The desktop's accessibility bus (AT-SPI2), as this build's Accessibility, running apps and permissions
// reach it. The bus is found where every assistive tool looks (AT_SPI_BUS_ADDRESS, else the session's
// org.a11y.Bus) and spoken to through GIO's D-Bus client: its calls may come from any thread at once, and
// each waits at most its own limit, so an app that stops answering costs the caller that limit and nobody
// else anything. One connection serves the process; it is made at first use and again once it closed, and a
// bus that cannot be reached is tried again only after a pause.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "mac/linux/gio.hpp"

namespace mac::a11y {

using Millis = std::chrono::milliseconds;

// An object on the bus: the unique name of the app that serves it and its path there.
struct Ref {
    std::string bus;
    std::string path;
    bool operator==(const Ref&) const = default;
};

// Why a call gave no answer.
enum class Fault {
    no_bus,     // the accessibility bus does not answer
    timed_out,  // the app did not answer within the limit
    failed,     // it answered an error: no such object, method or interface, or it is gone
};
using Reply = std::expected<gio::Variant, Fault>;

// The connection to the bus (a new reference), or nothing when it does not answer.
gio::Object<GDBusConnection> connection();

// A method call; its reply tuple.
Reply call(const Ref& at, const char* interface, const char* method, GVariant* arguments,
           const char* reply_type, Millis limit);
// A property's value, unboxed from its variant.
Reply property(const Ref& at, const char* interface, const char* name, Millis limit);
// Sets a property to a value (a floating one is taken).
std::expected<void, Fault> set_property(const Ref& at, const char* interface, const char* name,
                                        GVariant* value, Millis limit);

// A list of objects as AT-SPI gives one, a(so).
std::vector<Ref> refs(GVariant* list);

// One application on the bus: its root object and its process id.
struct App {
    Ref root;
    std::int64_t pid = 0;
};
// The desktop's applications, in the registry's order; empty when there is no bus.
std::vector<App> applications(Millis limit);
// The process that holds a connection to the bus; nothing when the bus does not say.
std::optional<std::int64_t> pid_of(const std::string& bus, Millis limit);
// The application of a process; nothing when it is not on the bus.
std::optional<Ref> application_of(std::int64_t pid, Millis limit);

}  // namespace mac::a11y
