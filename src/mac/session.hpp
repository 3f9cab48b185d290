// The member's login session: how long they have left the Mac alone and whether its screen is locked. The
// agent's presence report carries both when the system tells them.
#pragma once

#include <optional>

#include "mac/installed.hpp"

namespace mac {

struct Session {
    virtual ~Session() = default;
    // Seconds since the member last used a key, the mouse or the trackpad; nothing when the system does not
    // say.
    virtual std::optional<double> idle_seconds() = 0;
    // Whether the screen is locked; nothing when the system gives no session to ask.
    virtual std::optional<bool> locked() = 0;
};

template <>
std::unique_ptr<Session> built_in<Session>();

inline Session& session() {
    return Slot<Session>::get();
}

}  // namespace mac
