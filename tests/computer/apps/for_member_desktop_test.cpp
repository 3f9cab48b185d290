// The member's reveals and openings over this build's own opener and workspace, on a private session bus in
// a temporary home: python3-dbusmock plays the file manager, and a desktop entry of the test's own is the
// member's text editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "computer/apps/for_member.hpp"
#include "computer/core/computer.hpp"
#include "mac/opener.hpp"
#include "mac/workspace.hpp"
#include "support/desktop_home.hpp"
#include "support/fake_app.hpp"
#include "support/file_manager.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;
using base::Json;

class MemberOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.entry("wenlox-test-text", "Stand-in Text", "text", "%f", "text/plain;");
        desktop.defaults({{"text/plain", "wenlox-test-text.desktop"}});
        test_support::write_file(file, "some words\n");
        // After the entries: GIO reads them once.
        opener.emplace(::mac::desktop_opener());
        workspace.emplace(::mac::built_in<::mac::Workspace>());
    }

    Config config() const {
        Config made;
        made.enabled = true;
        made.folders = {(desktop.home() / "Documents").string()};
        return made;
    }

    test_support::DesktopHome desktop;
    const fs::path file = desktop.home() / "Documents" / "notes.txt";
    std::optional<::mac::Installed<::mac::Opener>> opener;
    std::optional<::mac::Installed<::mac::Workspace>> workspace;
    test_support::FakeApp handle;
    Computer computer{desktop.home() / "computer.json", config()};
};

TEST_F(MemberOnTheDesktop, ARevealReachesTheFileManagerWithTheFilesAddress) {
    const test_support::MockFileManager files;
    EXPECT_EQ(computer_reveal(computer, file.string()), (Json{{"ok", true}}));
    const auto calls = files.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, std::vector<std::string>{"file://" + file.string()});
}

TEST_F(MemberOnTheDesktop, AGrantedTextFileStartsTheMembersEditorWithIt) {
    const Json opened = computer_open_file(handle, computer, file.string(), std::nullopt);
    EXPECT_EQ(opened["ok"], true) << opened;
    EXPECT_EQ(opened["name"], "notes.txt");
    EXPECT_EQ(desktop.started(1), std::vector<std::string>{"text " + file.string()});
}

}  // namespace
}  // namespace computer
