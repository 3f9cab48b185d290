// The Mac's calendar store: the member's calendars, events, reminder lists and reminders. For now it carries
// the store's permission, which the member gives separately for events and for reminders.
#pragma once

#include <functional>

#include "mac/installed.hpp"

namespace mac {

struct EventStore {
    // What the member is asked to let this program use; the framework's entity type numbers.
    enum class Entity { events = 0, reminders = 1 };

    virtual ~EventStore() = default;
    // The member's permission for the entity as the framework numbers it (0 not asked yet, 1 restricted,
    // 2 denied, 3 full access, 4 adding only); never asks.
    virtual int status(Entity entity) = 0;
    // Shows the system's own question for full access to the entity. `done` is called on a thread of the
    // system's with whether access was granted, late, more than once or never; the permission itself is read
    // again through `status`.
    virtual void request(Entity entity, std::function<void(bool granted)> done) = 0;
};

template <>
std::unique_ptr<EventStore> built_in<EventStore>();

inline EventStore& event_store() {
    return Slot<EventStore>::get();
}

}  // namespace mac
