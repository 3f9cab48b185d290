// The Mac's photo library: the member's photos, videos and albums. For now it carries the library's
// permission to read and change it.
#pragma once

#include <functional>

#include "mac/installed.hpp"

namespace mac {

struct PhotoLibrary {
    virtual ~PhotoLibrary() = default;
    // The member's permission to read and change the library as the framework numbers it (0 not asked yet,
    // 1 restricted, 2 denied, 3 full access, 4 the photos the member picked); never asks.
    virtual int status() = 0;
    // Shows the system's own question for reading and changing the library. `done` is called on a thread of
    // the system's with the permission's number then, late, more than once or never; the permission itself
    // is read again through `status`.
    virtual void request(std::function<void(int status)> done) = 0;
};

template <>
std::unique_ptr<PhotoLibrary> built_in<PhotoLibrary>();

inline PhotoLibrary& photo_library() {
    return Slot<PhotoLibrary>::get();
}

}  // namespace mac
