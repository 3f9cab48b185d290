// The privacy panes through this build's real opener, in a desktop session of the test's own: no handler
// takes System Settings' addresses here, so every pane answers false and nothing is started, while the
// session's browser still opens what it handles.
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

TEST(ThisComputerPanes, NoPaneOpensOnThisBuildAndNothingStarts) {
    test_support::DesktopHome desktop;
    desktop.entry("wenlox-test-browser", "Stand-in Browser", "browser", "%u", "x-scheme-handler/https;");
    desktop.defaults({{"x-scheme-handler/https", "wenlox-test-browser.desktop"}});
    mac::Installed<mac::Opener> opener{mac::desktop_opener()};
    test_support::TempDir dir;
    Config on;
    on.enabled = true;
    Computer computer{dir.path() / "computer.json", on};

    for (const auto& [pane, anchor] : commands::kPanes)
        EXPECT_EQ(commands::computer_open_privacy(computer, pane), (Json{{"ok", false}})) << pane;
    EXPECT_EQ(commands::computer_full_disk_access(computer), (Json{{"ok", false}}));

    // What a handler takes does start, and it is the first thing that did.
    ASSERT_TRUE(mac::opener().open({.what = mac::Address{"https://example.com/after"}}));
    EXPECT_EQ(desktop.started(1), std::vector<std::string>{"browser https://example.com/after"});
}

}  // namespace
}  // namespace computer
