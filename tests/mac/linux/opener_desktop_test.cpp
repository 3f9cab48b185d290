// This build's opener on a private session bus, in a temporary home (tests/support/desktop-session): desktop
// entries of the test's own stand in for the browser, the text editor and the file manager's folder window,
// and python3-dbusmock plays the file manager's D-Bus service.
#include <gio/gio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "base/proc.hpp"
#include "mac/opener.hpp"
#include "support/desktop_home.hpp"
#include "support/file_manager.hpp"
#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::MockFileManager;
using test_support::read_file;
using test_support::write_file;

class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_.entry("wenlox-test-browser", "Stand-in Browser", "browser", "%u", "x-scheme-handler/https;");
        desktop_.entry("wenlox-test-text", "Stand-in Text", "text", "%f", "text/plain;");
        desktop_.entry("wenlox-test-folder", "Stand-in Files", "folder", "%f", "inode/directory;");
        desktop_.defaults({{"x-scheme-handler/https", "wenlox-test-browser.desktop"},
                           {"text/plain", "wenlox-test-text.desktop"},
                           {"inode/directory", "wenlox-test-folder.desktop"}});
        write_file(file_, "some words\n");
    }
    std::vector<std::string> started(std::size_t count) const { return desktop_.started(count); }

    test_support::DesktopHome desktop_;
    const fs::path file_ = desktop_.home() / "Documents" / "notes.txt";
};

TEST_F(DesktopOpener, OpensAddressesAndFilesWithTheirHandlersAndAppsByName) {
    const auto opener = desktop_opener();
    // What has no handler, or names no installed app, fails with GIO's words and starts nothing; an app that
    // is not here is told apart.
    const auto chrome = opener->open({.what = Address{"https://example.com/c"}, .app = "Google Chrome"});
    ASSERT_FALSE(chrome);
    EXPECT_EQ(chrome.error().kind, OpenFailure::Kind::no_such_app);
    EXPECT_EQ(chrome.error().words, "No installed application is named \u201cGoogle Chrome\u201d");
    const auto settings =
        opener->open({.what = Address{"x-apple.systempreferences:com.apple.preference.security"}});
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().kind, OpenFailure::Kind::ended_in_failure);
    EXPECT_FALSE(settings.error().words.empty());
    EXPECT_FALSE(opener->open({}));

    EXPECT_TRUE(opener->open({.what = Address{"https://example.com/a?b=1"}}));
    ASSERT_EQ(started(1).size(), 1u);
    EXPECT_TRUE(opener->open({.what = file_}));
    ASSERT_EQ(started(2).size(), 2u);
    EXPECT_TRUE(opener->open({.what = Address{"https://example.com/named"}, .app = "stand-in browser"}));
    // Each started program is awaited before the next opening, so their records come in this order.
    ASSERT_EQ(started(3).size(), 3u);
    EXPECT_TRUE(opener->open({.app = "wenlox-test-text"}));
    EXPECT_EQ(started(4),
              (std::vector<std::string>{"browser https://example.com/a?b=1", "text " + file_.string(),
                                        "browser https://example.com/named", "text "}));
}

// A handler GIO starts is handed its standard streams alone: not a descriptor of this process's, even one
// opened without close-on-exec (as a library's may be).
TEST_F(DesktopOpener, AHandlerIsGivenNothingOfThisProcessButItsStreams) {
    desktop_.entry("wenlox-test-viewer", "Stand-in Viewer", "viewer-fds", "%f", "text/x-wenlox-test;");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const base::Fd read_end{ends[0]}, write_end{ends[1]};
    EXPECT_TRUE(desktop_opener()->open({.what = file_, .app = "wenlox-test-viewer"}));
    ASSERT_EQ(started(1), std::vector<std::string>{"viewer-fds " + file_.string()});
    EXPECT_EQ(desktop_.given("viewer-fds"), "");
}

TEST_F(DesktopOpener, ARevealAsksTheFileManagerForTheItem) {
    const MockFileManager files;
    EXPECT_EQ(desktop_opener()->reveal(file_), Revealed::selected);
    const auto calls = files.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, std::vector<std::string>{"file://" + file_.string()});
    EXPECT_EQ(calls[0].second, "");
}

TEST_F(DesktopOpener, ARevealOnTheMainLoopsThreadIsAnsweredAtOnce) {
    const MockFileManager files;
    const auto opener = desktop_opener();
    struct Run {
        Opener* opener;
        fs::path file;
        GMainLoop* loop;
        std::optional<Shown> revealed;
    } run{opener.get(), file_, g_main_loop_new(nullptr, FALSE), std::nullopt};
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* run = static_cast<Run*>(data);
            run->revealed = run->opener->reveal(run->file);
            g_main_loop_quit(run->loop);
            return G_SOURCE_REMOVE;
        },
        &run);
    const auto began = std::chrono::steady_clock::now();
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    ASSERT_TRUE(run.revealed);
    EXPECT_EQ(*run.revealed, Revealed::selected);
    EXPECT_LT(std::chrono::steady_clock::now() - began, kRevealLimit);
    EXPECT_EQ(files.calls().size(), 1u);
}

TEST_F(DesktopOpener, ASilentFileManagerGivesWayToTheFolder) {
    const MockFileManager files{"time.sleep(5)"};
    EXPECT_EQ(desktop_opener(300ms)->reveal(file_), Revealed::folder_opened);
    EXPECT_EQ(started(1), std::vector<std::string>{"folder " + file_.parent_path().string()});
}

TEST_F(DesktopOpener, WithoutAFileManagerTheFolderOpens) {
    EXPECT_EQ(desktop_opener()->reveal(file_), Revealed::folder_opened);
    EXPECT_EQ(started(1), std::vector<std::string>{"folder " + file_.parent_path().string()});
}

TEST_F(DesktopOpener, WithNeitherARevealFails) {
    fs::remove(std::getenv("XDG_DATA_HOME") / fs::path{"applications/wenlox-test-folder.desktop"});
    const auto revealed = desktop_opener()->reveal(file_);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error().kind, OpenFailure::Kind::ended_in_failure);
    EXPECT_FALSE(revealed.error().words.empty());
}

TEST_F(DesktopOpener, AHandlerThatEndsInFailureAtOnceFailsWithItsWords) {
    // Laid before GIO's first look: the folder's window cannot open a display, the notes' editor fails mute.
    desktop_.entry("wenlox-test-folder", "Stand-in Files", "folder-headless", "%f", "inode/directory;");
    desktop_.entry("wenlox-test-notes", "Stand-in Notes", "notes-fails", "%f", "text/markdown;");
    desktop_.defaults(
        {{"text/markdown", "wenlox-test-notes.desktop"}, {"inode/directory", "wenlox-test-folder.desktop"}});
    const fs::path notes = write_file(desktop_.home() / "Documents" / "plan.md", "# Plan\n");

    const auto opener = desktop_opener();
    const auto revealed = opener->reveal(file_);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error(),
              (OpenFailure{OpenFailure::Kind::did_not_start, "Gtk-WARNING: cannot open display"}));
    const auto opened = opener->open({.what = notes});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
              (OpenFailure{OpenFailure::Kind::did_not_start, "Stand-in Notes ended at once with status 3"}));
    EXPECT_EQ(started(2), (std::vector<std::string>{"folder-headless " + file_.parent_path().string(),
                                                    "notes-fails " + notes.string()}));
}

}  // namespace
}  // namespace mac
