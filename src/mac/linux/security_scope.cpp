// Linux has no sandbox around the share front: a file is read as the member may read it, with no scope.
#include "mac/security_scope.hpp"

namespace mac {
namespace {

struct NoScope final : SecurityScope {
    bool start(const std::filesystem::path&) override { return false; }
    void stop(const std::filesystem::path&) override {}
};

}  // namespace

template <>
std::unique_ptr<SecurityScope> built_in<SecurityScope>() {
    return std::make_unique<NoScope>();
}

}  // namespace mac
