// App waking. Apps built like a web page list almost nothing in their windows until they are told an
// assistive tool is there ("AXManualAccessibility"); the reading wakes such an app, and this register puts it
// back to rest once the agent has left it alone for a while, or when the program ends. Also the one messaging
// limit every Accessibility message of the process waits under.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/clock.hpp"
#include "computer/platform/mac/ax.hpp"

namespace computer::platform::mac {

using namespace std::chrono_literals;

// How long every Accessibility message waits for an app at most.
inline constexpr std::chrono::duration<double> kMessagingLimit = 5s;
// An app the agent has not read, listed a menu of or acted in for longer than this is put back to rest ...
inline constexpr auto kRestAfter = 90s;
// ... by the idle thread, which looks this often.
inline constexpr auto kIdlePass = 15s;

// Sets the process's messaging limit, once per process; every operation that makes an application element
// calls it first.
void bound();
// The application element of a process, after `bound`; nothing for a process id below 1 or when the system
// makes none (the app counts as not open).
Held application(std::int64_t pid);
// Tells an app whether an assistive tool is there; true when it took it.
bool tell(const Held& app, bool on);
// Puts one app back to rest. The engine does not remember what the app's setting was before it woke it.
void rest(std::int64_t pid);

// The apps the agent woke, by process id, with when the engine last used each. Its lock is held only to look
// up, insert, refresh or remove an entry, never across an Accessibility message or a sleep, so a slow app
// holds up nobody else.
class Woken {
public:
    explicit Woken(base::Clock& clock);
    Woken(const Woken&) = delete;
    Woken& operator=(const Woken&) = delete;

    // Records an app as woken now (again, if it was), and starts the idle thread on the first wake.
    void wake(std::int64_t pid);
    // Refreshes the time of an app already here; true when it was here.
    bool touch(std::int64_t pid);
    bool holds(std::int64_t pid) const;
    // One pass of the idle thread: rests every app left alone for longer than `kRestAfter`.
    void rest_idle();
    // Empties the register and rests every app that was in it.
    void rest_all();

private:
    base::Clock& clock_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, base::Instant> apps_;  // under mutex_
    std::once_flag idle_started_;
    std::jthread idle_;  // last: it stops and is joined before the register goes
};

// The process's register, on the system clock. It lives until the program ends, and so does its idle thread.
Woken& woken();
// The program's exit handling: puts back every app the agent woke.
void rest_all();

// What the engine's reading and acting run on: the clock their waits and limits read, and the register they
// wake apps in. Tests make their own.
struct Engine {
    base::Clock& clock;
    Woken& woken;
};
const Engine& engine();

}  // namespace computer::platform::mac
