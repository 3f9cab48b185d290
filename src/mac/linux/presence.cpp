// Less motion is what the member's desktop settings ask for (GNOME's `enable-animations` off), read through
// the desktop module; a desktop that keeps no such setting answers as a Mac whose member never asked for it.
// No borderless panel here has corners the program rounds.
#include <memory>

#include "mac/linux/desktop.hpp"
#include "mac/presence.hpp"

namespace mac {
namespace {

struct LinuxPresence final : Presence {
    bool reduce_motion() override { return desktop::reduce_motion(); }
    void round(std::string_view, double) override {}
};

}  // namespace

template <>
std::unique_ptr<Presence> built_in<Presence>() {
    return std::make_unique<LinuxPresence>();
}

}  // namespace mac
