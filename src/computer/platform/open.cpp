#include "computer/platform/open.hpp"

#include "computer/acts/inside.hpp"

namespace computer::platform {

std::string bundle_name(const std::filesystem::path& bundle) {
    std::string name = acts::leaf_of(bundle);
    if (name.ends_with(".app") || name.ends_with(".APP")) name.resize(name.size() - 4);
    // This build's apps are desktop entries, which stand where the Mac has bundles.
    else if (name.ends_with(".desktop") && name.size() > 8)
        name.resize(name.size() - 8);
    return name;
}

Open open_of(const ::mac::RunningApp& app) {
    Open open;
    // An app without a bundle has neither a bundle name nor a declared category, whatever the system says.
    if (app.bundle) {
        open.name = bundle_name(*app.bundle);
        open.category = app.category;
    }
    open.shown = app.shown;
    if (app.executable) open.executable = acts::leaf_of(*app.executable);
    open.pid = app.pid;
    open.active = app.active;
    return open;
}

}  // namespace computer::platform
