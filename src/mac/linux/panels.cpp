// This build has no window server to put panels on, and no app ever comes to the front in the Mac's sense:
// no screen, no frame can be made, nothing is reported.
#include <memory>

#include "mac/panels.hpp"

namespace mac {
namespace {

struct LinuxPanels final : Panels {
    std::optional<double> screen_height() override { return std::nullopt; }
    std::unique_ptr<FramePanels> make(std::int64_t, std::string_view, std::string_view) override {
        return nullptr;
    }
    void listen(PanelEvents) override {}
};

}  // namespace

template <>
std::unique_ptr<Panels> built_in<Panels>() {
    return std::make_unique<LinuxPanels>();
}

}  // namespace mac
