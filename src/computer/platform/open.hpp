// A running app as the agent sees it: the core's apps in hand and working marks, the app acts and the
// program acts all name apps from this.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "mac/workspace.hpp"

namespace computer::platform {

struct Open {
    std::string name;        // the bundle's file name without ".app"; empty for an app without a bundle
    std::string shown;       // the name the system shows
    std::string executable;  // the executable's file name
    std::string category;    // the app category its bundle declares; empty when none
    std::int64_t pid = 0;
    bool active = false;  // the frontmost app

    // The one name to call the app by: the shown name, else the bundle name.
    std::string_view named() const { return shown.empty() ? name : shown; }

    bool operator==(const Open&) const = default;
};

// The bundle's file name (its last component, a trailing "/" aside) with a final ".app" or ".APP" taken off;
// no other spelling: "Tool.App" stays whole.
std::string bundle_name(const std::filesystem::path& bundle);

// The app as the agent sees it.
Open open_of(const ::mac::RunningApp& app);

}  // namespace computer::platform
