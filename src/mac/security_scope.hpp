// Access to a file the sandbox lets in only for a while: a shared file's URL is read between a start and an
// end of its security-scoped access.
#pragma once

#include <filesystem>

#include "mac/installed.hpp"

namespace mac {

struct SecurityScope {
    virtual ~SecurityScope() = default;
    // Starts access to the file; false when it has no scope to start (it may still be readable).
    virtual bool start(const std::filesystem::path& file) = 0;
    // Ends an access that `start` began.
    virtual void stop(const std::filesystem::path& file) = 0;
};

template <>
std::unique_ptr<SecurityScope> built_in<SecurityScope>();

inline SecurityScope& security_scope() {
    return Slot<SecurityScope>::get();
}

}  // namespace mac
