// What the benchmarks that run on a display share: the tests' display session started around them when no
// display is named, and the programs they started there asked to end.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/proc.hpp"

namespace bench {

// With a display named, nothing: the benchmark runs on it. Without, this program is run again inside the
// display session of the tests (`session`, tests/support/desktop-session: an X server, a session bus and a
// home of its own) in place of this one, and does not come back; false (said on standard error) when that
// session could not be started.
inline bool on_display(const char* session, char** argv) {
    if (std::getenv("DISPLAY")) return true;
    ::execl(session, session, "--display", argv[0], nullptr);
    std::perror("the display session did not start");
    return false;
}

// Asks a program started here to end (SIGTERM), gives it half a minute, then ends it and its group.
inline void end_gently(base::proc::Started& started) {
    using namespace std::chrono_literals;
    started.signal(SIGTERM);
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !started.ended() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    started.end();
}

}  // namespace bench
