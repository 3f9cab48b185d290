// The privacy panes through this build's real opener, in a desktop session of the test's own: no handler
// takes System Settings' addresses here, so a pane opens only where the desktop's own Settings has a panel
// for it (its desktop entry, here a stand-in), and the session's browser still opens what it handles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "commands/this_computer.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "mac/opener.hpp"
#include "support/desktop_home.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

using base::Json;

Config switched_on() {
    Config on;
    on.enabled = true;
    return on;
}

// Where the desktop's own Settings are not installed no pane opens, and nothing starts.
TEST(ThisComputerPanes, WithoutTheDesktopsSettingsNoPaneOpensAndNothingStarts) {
    test_support::DesktopHome desktop;
    desktop.entry("wenlox-test-browser", "Stand-in Browser", "browser", "%u", "x-scheme-handler/https;");
    desktop.defaults({{"x-scheme-handler/https", "wenlox-test-browser.desktop"}});
    mac::Installed<mac::Opener> opener{mac::desktop_opener()};
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", switched_on()};

    for (const auto& [pane, anchor] : commands::kPanes)
        EXPECT_EQ(commands::computer_open_privacy(computer, pane), (Json{{"ok", false}})) << pane;
    EXPECT_EQ(commands::computer_full_disk_access(computer), (Json{{"ok", false}}));

    // What a handler takes does start, and it is the first thing that did.
    ASSERT_TRUE(mac::opener().open({.what = mac::Address{"https://example.com/after"}}));
    EXPECT_EQ(desktop.started(1), std::vector<std::string>{"browser https://example.com/after"});
}

// With GNOME Settings' Accessibility panel, the Accessibility list opens it; the rest, the screen's and Full
// Disk Access among them, stay unopened, for GNOME Settings keeps no such lists.
TEST(ThisComputerPanes, OnlyTheListTheDesktopHasAPanelForOpensIt) {
    test_support::DesktopHome desktop;
    desktop.entry("gnome-universal-access-panel", "Accessibility", "access-panel", "", "");
    mac::Installed<mac::Opener> opener{mac::desktop_opener()};
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", switched_on()};

    for (const auto& [pane, anchor] : commands::kPanes)
        EXPECT_EQ(commands::computer_open_privacy(computer, pane), (Json{{"ok", pane == "accessibility"}}))
            << pane;
    EXPECT_EQ(commands::computer_full_disk_access(computer), (Json{{"ok", false}}));
    EXPECT_EQ(desktop.started(1), (std::vector<std::string>{"access-panel "}));
}

}  // namespace
}  // namespace computer
