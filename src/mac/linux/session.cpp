// This build asks no display server how long the member has been away or whether the screen is locked: both
// stay unknown, and the presence report leaves them out, as it does for a Mac that does not tell.
#include <memory>

#include "mac/session.hpp"

namespace mac {
namespace {

struct LinuxSession final : Session {
    std::optional<double> idle_seconds() override { return std::nullopt; }
    std::optional<bool> locked() override { return std::nullopt; }
};

}  // namespace

template <>
std::unique_ptr<Session> built_in<Session>() {
    return std::make_unique<LinuxSession>();
}

}  // namespace mac
