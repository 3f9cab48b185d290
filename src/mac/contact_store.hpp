// The Mac's contact store: the member's people and groups. For now it carries the store's permission.
#pragma once

#include <functional>

#include "mac/installed.hpp"

namespace mac {

struct ContactStore {
    virtual ~ContactStore() = default;
    // The member's permission for their contacts as the framework numbers it (0 not asked yet, 1 restricted,
    // 2 denied, 3 full access, 4 a part the member chose); never asks.
    virtual int status() = 0;
    // Shows the system's own question for the contacts. `done` is called on a thread of the system's with
    // whether access was granted, late, more than once or never; the permission itself is read again through
    // `status`.
    virtual void request(std::function<void(bool granted)> done) = 0;
};

template <>
std::unique_ptr<ContactStore> built_in<ContactStore>();

inline ContactStore& contact_store() {
    return Slot<ContactStore>::get();
}

}  // namespace mac
