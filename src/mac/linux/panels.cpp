// The working frame's panels: the GTK module's (gtk.hpp) where an X display is named; elsewhere
// none can be made and nothing is reported. Headless there is nothing to draw on, and on a Wayland session
// no program may place its windows around another's or learn where that one lies, so the frame stays
// undrawn there.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/say.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/modules.hpp"
#include "mac/linux/x11.hpp"
#include "mac/panels.hpp"

namespace mac {
namespace {

struct Undrawn final : Panels {
    std::optional<double> screen_height() override { return std::nullopt; }
    std::vector<Rect> screens() override { return {}; }
    std::unique_ptr<FramePanels> make(std::int64_t, std::string_view, std::string_view) override {
        return nullptr;
    }
    void listen(PanelEvents) override {}
};

std::string_view named(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

std::unique_ptr<Panels> drawn() {
    if (named("DISPLAY").empty() || x11::wayland_session()) return nullptr;
    const auto entry = modules::entry(gtk::kModule, gtk::kOpenPanels);
    std::string why;
    Panels* made = entry ? reinterpret_cast<gtk::OpenPanels>(*entry)(&why) : nullptr;
    if (!entry) why = entry.error();
    // The agent works on all the same, unframed.
    if (!made) base::say("[wenlox] the working frame is not drawn: {}\n", why);
    return std::unique_ptr<Panels>(made);
}

}  // namespace

template <>
std::unique_ptr<Panels> built_in<Panels>() {
    if (auto panels = drawn()) return panels;
    return std::make_unique<Undrawn>();
}

}  // namespace mac
