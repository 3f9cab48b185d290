// The program's own small store of remembered values (the standard user defaults), text under a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mac/installed.hpp"

namespace mac {

struct Defaults {
    virtual ~Defaults() = default;
    // The text kept under the key; nothing when none is, or what is kept is not text.
    virtual std::optional<std::string> text(std::string_view key) = 0;
    // Keeps the text under the key; a failure to keep it is not reported.
    virtual void set(std::string_view key, std::string_view value) = 0;
};

template <>
std::unique_ptr<Defaults> built_in<Defaults>();

inline Defaults& defaults() {
    return Slot<Defaults>::get();
}

}  // namespace mac
