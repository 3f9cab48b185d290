// A running app as the agent sees it: the core's apps in hand and working marks, the app acts and the
// program acts all name apps from this.
//
// platform/ holds: the running app `Open`, `open_of`, `bundle_name` (open.hpp); the rules about controls
// `kept`, `same_name`, `quits`, `Control` (controls.hpp); the windows `Seen`, `on_screen`, `all`, the one a
// frame goes around `front_among` and the one a picture is taken of `pictured_among` (windows.hpp); a file
// URL's path `platform::file_url_path` (file_url.hpp).
//
// platform/mac/ holds the engine over the Mac's services: reading other apps `read`, `menu`, `windows`
// (reading.hpp); acting in them `act`, `control`, `from_list`, `menu_item`, `forward` (acting.hpp); the woken
// register and its idle thread `Woken`, `woken`, `rest_all`, `bound`, and the `Engine` tests make their own
// (waking.hpp); its small readers and walks `attr`, `label`, `walk`, `search` (ax.hpp); the running apps
// `running_apps`, `open_apps`, `holding`, `front_document`, `quit`, `gone` (apps.hpp); the openers of a kind
// and the browsers `openers_of_kind`, `opener`, `kind_runs_or_installs`, `browsers` (kinds.hpp); the small
// services `trash`, `locked`, `decline_nap`, `ask_trusted`, `a_volume` (services.hpp).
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
// no other spelling: "Tool.App" stays whole. A desktop entry, this build's bundle, loses its ".desktop".
std::string bundle_name(const std::filesystem::path& bundle);

// The app as the agent sees it.
Open open_of(const ::mac::RunningApp& app);

}  // namespace computer::platform
