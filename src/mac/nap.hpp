// App Nap: the system's habit of slowing a program down while its windows are hidden.
#pragma once

#include <string_view>

#include "mac/installed.hpp"

namespace mac {

struct Nap {
    virtual ~Nap() = default;
    // Keeps the system from napping this program for the rest of its life, as user-initiated work that still
    // lets the Mac sleep when idle; `reason` is what the system shows for it.
    virtual void decline(std::string_view reason) = 0;
};

template <>
std::unique_ptr<Nap> built_in<Nap>();

inline Nap& nap() {
    return Slot<Nap>::get();
}

}  // namespace mac
