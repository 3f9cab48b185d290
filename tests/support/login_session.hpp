// The member's login session as python3-dbusmock plays it on a desktop test's session bus: a mocked service
// for as long as it lives (`BusMock`), logind with one session whose lock and idle hints the test sets
// (`Logind`), and the desktop's screensaver (`ScreenSaver`). A test that wants logind on the system bus names
// the session bus there (DBUS_SYSTEM_BUS_ADDRESS), for itself or for the program it starts.
#pragma once

#include <gio/gio.h>

#include "base/proc.hpp"

namespace test_support {

// One dbusmock service on the session bus, owning `name` with an object at `path`, from its making (once the
// name is owned) until it goes (once the name is let go).
class BusMock {
public:
    BusMock(const char* name, const char* path, const char* interface);
    ~BusMock();
    BusMock(const BusMock&) = delete;
    BusMock& operator=(const BusMock&) = delete;

    // Calls a method of dbusmock's own control interface on the object at `path` (`arguments` a floating
    // value, taken); a refusal fails the test.
    void ask(const char* path, const char* method, GVariant* arguments) const;

private:
    const char* name_;
    base::proc::Started mock_;
};

// logind with one session at `path`, unlocked and not idle: found by the caller's pid where `by_pid`, else
// only as the caller's display session.
class Logind {
public:
    Logind(const char* path, bool by_pid);
    // Its session's lock and idle hints, and since when (µs of the real-time clock) it is idle.
    void set(bool locked, bool idle, guint64 since_us) const;

private:
    BusMock mock_;
    const char* path_;
};

// The desktop's screensaver (org.freedesktop.ScreenSaver), asked whether it is active and for the idle time.
class ScreenSaver {
public:
    ScreenSaver();
    void set(bool active, guint32 idle_seconds) const;

private:
    BusMock mock_;
};

}  // namespace test_support
