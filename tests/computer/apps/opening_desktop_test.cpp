// ComputerOpen over this build's own opener and workspace, in a temporary home whose apps are the test's own
// and where the share front is offered as the program offers it: a file opens in the app that takes its kind,
// named as the member sees it; a kind no app takes opens nothing, and never in the share front; an app named
// that is not here is said to be missing; a Figma file's link opens in the member's default web browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "mac/opener.hpp"
#include "mac/workspace.hpp"
#include "shell/share_entry.hpp"
#include "support/desktop_home.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;
using base::Json;

class OpenOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // ImageMagick's viewer as Debian installs it: its entry's id is no name a member knows it by.
        desktop.entry("display-im6.q16", "ImageMagick (display Q16)", "viewer", "%f", "image/png;");
        // Two web browsers, the member's default the second.
        desktop.entry("chromium", "Chromium", "chromium", "%U",
                      "x-scheme-handler/https;x-scheme-handler/http;");
        desktop.entry("firefox-esr", "Firefox ESR", "browser", "%u",
                      "x-scheme-handler/https;x-scheme-handler/http;");
        desktop.defaults({{"x-scheme-handler/https", "firefox-esr.desktop"},
                          {"x-scheme-handler/http", "firefox-esr.desktop"}});
        const fs::path front = test_support::write_file(
            desktop.home() / "bin" / "wenlox-share", "#!/bin/sh\necho \"$@\" >> \"$HOME/front.log\"\n");
        fs::permissions(front, fs::perms::owner_all);
        ASSERT_TRUE(shell::keep_share_entry("com.wenlox.desktop", front).has_value());
        // After the entries: GIO reads them once.
        opener.emplace(::mac::desktop_opener());
        workspace.emplace(::mac::built_in<::mac::Workspace>());
    }

    Json open(Json arguments) {
        return agent::perform(computer, Json{{"name", "ComputerOpen"}, {"arguments", std::move(arguments)}});
    }

    Config config() const {
        Config made;
        made.enabled = true;
        made.folders = {(desktop.home() / "Documents").string()};
        return made;
    }

    test_support::DesktopHome desktop;
    const fs::path documents = desktop.home() / "Documents";
    std::optional<::mac::Installed<::mac::Opener>> opener;
    std::optional<::mac::Installed<::mac::Workspace>> workspace;
    Computer computer{desktop.home() / "computer.json", config()};
};

TEST_F(OpenOnTheDesktop, AFileOpensInItsAppNamedAsTheMemberSeesIt) {
    const fs::path picture = test_support::write_file(documents / "chart.png", "\x89PNG\r\n\x1a\n");
    const Json opened = open({{"path", picture.string()}});
    EXPECT_EQ(opened["receipt"],
              "Opened chart.png in ImageMagick (display Q16) where the desktop put it, most often in front of "
              "them.")
        << opened;
    EXPECT_EQ(desktop.started(1), std::vector<std::string>{"viewer " + picture.string()});
}

TEST_F(OpenOnTheDesktop, AKindNoAppTakesOpensNothingLeastOfAllTheShareFront) {
    const fs::path files[] = {
        test_support::write_file(documents / "data.bin", std::string("\x00\x01\x02\xff", 4)),
        test_support::write_file(documents / "table.csv", "a,b\n1,2\n"),
        test_support::write_file(documents / "notes.txt", "my notes"),
    };
    for (const fs::path& file : files) {
        const Json opened = open({{"path", file.string()}});
        EXPECT_EQ(opened["success"], false) << file;
        EXPECT_EQ(opened["receipt"], "It could not be opened.") << file;
    }
    EXPECT_FALSE(fs::exists(desktop.home() / "front.log"))
        << base::read_regular(desktop.home() / "front.log").value_or("");
}

TEST_F(OpenOnTheDesktop, AnAppNamedThatIsNotHereIsSaidToBeMissing) {
    const fs::path notes = test_support::write_file(documents / "notes.txt", "my notes");
    EXPECT_EQ(open({{"path", notes.string()}, {"with", "LibreOffice"}})["receipt"],
              "LibreOffice is not on this computer by that name, so nothing was opened.");
    EXPECT_EQ(open({{"app", "Krita"}})["receipt"],
              "Krita is not on this computer by that name, so nothing was opened.");
    EXPECT_FALSE(fs::exists(desktop.home() / "front.log"));
}

TEST_F(OpenOnTheDesktop, AFigmaLinkOpensInTheMembersDefaultWebBrowser) {
    const std::string link = "https://www.figma.com/design/AbC123/Q3-Plan?node-id=1";
    const Json opened = open({{"link", link}, {"hand", true}});
    EXPECT_EQ(
        opened["receipt"],
        "Opened Q3 Plan in Firefox ESR, their default web browser, where the desktop put it, most often "
        "in front of them. wenlox was not started in it: it opened in their web browser, and wenlox's "
        "hand starts only in Figma's desktop app, which is not on this computer.")
        << opened;
    EXPECT_EQ(opened["record"], (Json{{"act", "opened"}, {"subject", "Q3 Plan"}, {"changed", true}}));
    EXPECT_EQ(desktop.started(1), std::vector<std::string>{"browser " + link});

    // Kept out of the default browser, the agent opens nothing there, nor in another.
    computer.update([](Config& config) { config.never_apps = {"firefox-esr"}; });
    EXPECT_EQ(
        open({{"link", link}})["receipt"],
        "This computer opens links in Firefox ESR, so nothing was opened. They keep wenlox out of Firefox "
        "ESR. Nothing was done there.");
    // The refusal comes before anything is started: the one start is still the first.
    EXPECT_EQ(desktop.started(1), std::vector<std::string>{"browser " + link});
}

}  // namespace
}  // namespace computer
