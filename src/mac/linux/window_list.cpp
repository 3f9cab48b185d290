// This build has no window server of the Mac's kind to ask: no window is on screen, so the working frame
// finds nothing to frame and no app has a window to picture.
#include <memory>

#include "mac/window_list.hpp"

namespace mac {
namespace {

struct LinuxWindowList final : WindowList {
    std::vector<WindowInfo> on_screen() override { return {}; }
    std::vector<WindowInfo> all() override { return {}; }
};

}  // namespace

template <>
std::unique_ptr<WindowList> built_in<WindowList>() {
    return std::make_unique<LinuxWindowList>();
}

}  // namespace mac
