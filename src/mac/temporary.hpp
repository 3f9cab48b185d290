// The member's temporary folder: where the scratch files of pictures, exports and recordings live while an
// act runs, and where an app is handed a file it must read or write. On the Mac it is private to the member.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "mac/installed.hpp"

namespace mac {

struct Temporary {
    virtual ~Temporary() = default;
    // The folder, private to the member; the system's words for why there is none to use.
    virtual std::expected<std::filesystem::path, std::string> folder() = 0;
};

template <>
std::unique_ptr<Temporary> built_in<Temporary>();

inline Temporary& temporary() {
    return Slot<Temporary>::get();
}

// What this build's service looks at: the value of $TMPDIR (none when unset), the system-wide temporary
// folder and the member's user id. Tests make the service over folders and users of their own.
struct TemporaryPlaces {
    std::optional<std::string> tmpdir;
    std::filesystem::path shared;
    uid_t uid = 0;
};
std::unique_ptr<Temporary> temporary_over(TemporaryPlaces places);

}  // namespace mac
