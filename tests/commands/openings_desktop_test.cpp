// The member's reveals and openings over this build's own opener and workspace, on a private session bus in
// a temporary home: python3-dbusmock plays the file manager, and a desktop entry of the test's own is the
// member's text editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/openings.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "mac/opener.hpp"
#include "mac/workspace.hpp"
#include "support/desktop_home.hpp"
#include "support/fake_app.hpp"
#include "support/file_manager.hpp"
#include "support/office_files.hpp"
#include "support/raw_zip.hpp"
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
    EXPECT_EQ(commands::computer_reveal(computer, file.string()), (Json{{"ok", true}}));
    const auto calls = files.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, std::vector<std::string>{"file://" + file.string()});
}

TEST_F(MemberOnTheDesktop, AGrantedTextFileStartsTheMembersEditorWithIt) {
    const Json opened = commands::computer_open_file(handle, computer, file.string(), std::nullopt);
    EXPECT_EQ(opened["ok"], true) << opened;
    EXPECT_EQ(opened["name"], "notes.txt");
    EXPECT_EQ(desktop.started(1), std::vector<std::string>{"text " + file.string()});
}

TEST_F(MemberOnTheDesktop, WhereTheFolderWindowCannotOpenAtAllARevealFailsWithItsWords) {
    // No file manager answers on the bus, and the folder's window needs a display there is none of.
    desktop.entry("wenlox-test-files", "Stand-in Files", "files-headless", "%f", "inode/directory;");
    desktop.defaults(
        {{"text/plain", "wenlox-test-text.desktop"}, {"inode/directory", "wenlox-test-files.desktop"}});
    EXPECT_EQ(commands::computer_reveal(computer, file.string()),
              (Json{{"ok", false}, {"why", "failed"}, {"reason", "Gtk-WARNING: cannot open display"}}));
    // The agent's reveal, ComputerOpen with `in_folder`, fails the same way.
    EXPECT_EQ(apps::shown_in_folder(computer.snapshot().folders, file.string()),
              std::unexpected(std::string{"Gtk-WARNING: cannot open display"}));
}

TEST_F(MemberOnTheDesktop, DocumentsKeptInAZipOpenWhileArchivesPackagesAndScriptsStayHeldBack) {
    // The machine's MIME database makes each of these documents a sub-class of zip.
    desktop.entry("wenlox-test-office", "Stand-in Office", "office", "%f",
                  "application/vnd.openxmlformats-officedocument.wordprocessingml.document;"
                  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;"
                  "application/vnd.oasis.opendocument.text;application/epub+zip;application/zip;"
                  "application/vnd.debian.binary-package;text/x-python;");
    const fs::path documents = desktop.home() / "Documents";
    const auto packed = [&](std::string name, std::string mimetype) {
        return test_support::write_raw_zip(documents / name,
                                           {{.name = "mimetype", .data = std::move(mimetype)},
                                            {.name = "content.xml", .data = "<office/>"}});
    };
    const fs::path opening[] = {
        test_support::write_file(documents / "Report.docx", test_support::docx_of("Report", {{"a", "b"}})),
        test_support::write_file(documents / "Sums.xlsx", test_support::xlsx_of({{"1", "2"}})),
        packed("Letter.odt", "application/vnd.oasis.opendocument.text"),
        packed("Book.epub", "application/epub+zip"),
    };
    for (const auto& path : opening) {
        const Json openers = commands::computer_openers(path.string());
        ASSERT_EQ(openers["apps"].size(), 1u) << path << openers;
        EXPECT_EQ(openers["apps"][0]["name"], "wenlox-test-office") << path;
        EXPECT_EQ(commands::computer_open_file(handle, computer, path.string(), std::nullopt)["ok"], true)
            << path;
    }
    EXPECT_EQ(desktop.started(std::size(opening)).size(), std::size(opening));

    const fs::path held[] = {
        packed("Photos.zip", "none"),
        test_support::write_file(documents / "tool.deb", "!<arch>\n"),
        test_support::write_file(documents / "setup.py", "print('hi')\n"),
        test_support::write_file(documents / "disk.iso", "CD001"),
    };
    for (const auto& path : held) {
        EXPECT_EQ(commands::computer_openers(path.string())["apps"], Json::array()) << path;
        EXPECT_EQ(commands::computer_open_file(handle, computer, path.string(), std::nullopt),
                  (Json{{"ok", false}, {"why", "guarded"}, {"reason", apps::kGuarded}}))
            << path;
    }
}

}  // namespace
}  // namespace computer
