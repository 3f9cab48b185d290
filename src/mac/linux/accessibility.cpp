// Linux has no Accessibility tree of the Mac's kind, and this program is never trusted to read one: no
// process has an application element, so every app reads as not open and nothing is pressed or clicked.
#include <memory>

#include "mac/accessibility.hpp"

namespace mac {
namespace {

struct LinuxAccessibility final : Accessibility {
    void limit_all(std::chrono::duration<double>) override {}
    Held application(std::int64_t) override { return nullptr; }
    void click(Point) override {}
};

}  // namespace

template <>
std::unique_ptr<Accessibility> built_in<Accessibility>() {
    return std::make_unique<LinuxAccessibility>();
}

}  // namespace mac
