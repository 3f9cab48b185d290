// Linux has no separate computer name; the host name is the name the member set.
#include <unistd.h>

#include <climits>
#include <memory>

#include "mac/host.hpp"

namespace mac {
namespace {

struct LinuxHost final : Host {
    std::string computer_name() override {
        char name[HOST_NAME_MAX + 1] = {};
        if (gethostname(name, sizeof name - 1) != 0) return {};
        return name;
    }
};

}  // namespace

template <>
std::unique_ptr<Host> built_in<Host>() {
    return std::make_unique<LinuxHost>();
}

}  // namespace mac
