// The notification of what a start put back, as a member sees it: drawn by a real notification server (the
// desktop's notification-daemon) on the test's display, its picture kept in the build's folder `screenshots`
// (files-set-aside.png), to be looked at whenever its words change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/proc.hpp"
#include "support/acts_program.hpp"
#include "support/desktop_home.hpp"
#include "support/processes.hpp"
#include "support/session_bus.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "/usr/lib/notification-daemon/notification-daemon";

TEST(SetAsideProgramOnTheScreen, TheNotificationOfWhatAStartPutBackIsDrawnForTheMember) {
    if (!fs::exists(kServer)) GTEST_SKIP() << "no notification-daemon here (scripts/deps installs it)";
    auto server = base::proc::start({.program = kServer});
    ASSERT_TRUE(server) << server.error();
    ASSERT_TRUE(
        test_support::eventually([] { return test_support::name_owned("org.freedesktop.Notifications"); }));
    test_support::ActsProgram wenlox;
    test_support::left_by_an_earlier_version(wenlox.home() / "Documents");

    ASSERT_TRUE(wenlox.start());
    const auto found = test_support::found_windows({"--onlyvisible", "--class", "^notification-daemon$"});
    ASSERT_TRUE(found.ok() && !found.out.empty()) << found.err << wenlox.said();
    const std::string window = found.out.substr(0, found.out.find('\n'));
    // Drawn once most of it is the bubble's light ground, with the words dark on it.
    const fs::path picture = test_support::screenshots() / "files-set-aside.png";
    EXPECT_TRUE(test_support::eventually([&] {
        if (!test_support::desktop_tool("import", {"-window", window, picture.string()}).ok()) return false;
        const auto light = test_support::desktop_tool(
            "convert", {picture.string(), "-colorspace", "Gray", "-format", "%[fx:int(100*mean)]", "info:"});
        return light.ok() && !light.out.empty() && std::stoi(light.out) > 60;
    }));
    EXPECT_TRUE(wenlox.end());
}

}  // namespace
