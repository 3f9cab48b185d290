// Linux has no Accessibility trust or screen-capture permission to grant this program: it answers as a Mac
// where the member has not granted either, and there is no prompt or request to show.
#include <memory>

#include "mac/permissions.hpp"

namespace mac {
namespace {

struct LinuxPermissions final : Permissions {
    bool trusted() override { return false; }
    bool screen_capture() override { return false; }
    void ask_trusted() override {}
    void ask_screen_capture() override {}
};

}  // namespace

template <>
std::unique_ptr<Permissions> built_in<Permissions>() {
    return std::make_unique<LinuxPermissions>();
}

}  // namespace mac
