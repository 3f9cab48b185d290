// Linux does not nap a program whose windows are hidden; there is nothing to decline.
#include <memory>

#include "mac/nap.hpp"

namespace mac {
namespace {

struct LinuxNap final : Nap {
    void decline(std::string_view) override {}
};

}  // namespace

template <>
std::unique_ptr<Nap> built_in<Nap>() {
    return std::make_unique<LinuxNap>();
}

}  // namespace mac
