// This build's desktops keep no reduce-motion setting the program reads, so it answers as a Mac whose member
// never asked for one; and no window is drawn here, so there are no corners to round.
#include <memory>

#include "mac/presence.hpp"

namespace mac {
namespace {

struct LinuxPresence final : Presence {
    bool reduce_motion() override { return false; }
    void round(std::string_view, double) override {}
};

}  // namespace

template <>
std::unique_ptr<Presence> built_in<Presence>() {
    return std::make_unique<LinuxPresence>();
}

}  // namespace mac
