// The Mac itself: what it says about its own identity.
#pragma once

#include <string>

#include "mac/installed.hpp"

namespace mac {

struct Host {
    virtual ~Host() = default;
    // The name the member gave this computer, as the system reports it (bytes, maybe not UTF-8); empty when
    // the system gives none.
    virtual std::string computer_name() = 0;
};

template <>
std::unique_ptr<Host> built_in<Host>();

inline Host& host() {
    return Slot<Host>::get();
}

}  // namespace mac
