// The session bus of a desktop test (tests/support/desktop-session made it), as the test reaches it beside
// the program: one connection held for the test program's life, a call that fails the test when the bus
// refuses it, and whether a program on the bus owns a name.
#pragma once

#include <gio/gio.h>

namespace test_support {

GDBusConnection* session_bus();

// A call on the session bus (`arguments` a floating value, taken); its reply, to be unreffed, or nothing (the
// test failed with the bus's words).
GVariant* bus_call(const char* name, const char* path, const char* interface, const char* method,
                   GVariant* arguments);

// Whether a program on the session bus owns the name now.
bool name_owned(const char* name);

}  // namespace test_support
