#include "computer/platform/mac/apps.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computer/platform/mac/acting.hpp"
#include "computer/platform/mac/kinds.hpp"
#include "computer/platform/mac/reading.hpp"
#include "computer/platform/mac/services.hpp"
#include "support/fake_ax.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::platform::mac {
namespace {

namespace fs = std::filesystem;
using test_support::FakeAccessibility;
using test_support::Faked;
using test_support::FakeElement;
using test_support::FakeWorkspace;

::mac::RunningApp app(std::string bundle, std::string shown, std::int64_t pid, bool regular = true) {
    return ::mac::RunningApp{.bundle = fs::path(bundle),
                             .executable = fs::path(bundle) / "Contents" / "MacOS" / shown,
                             .bundle_id = "com.example." + shown,
                             .shown = shown,
                             .pid = pid,
                             .regular = regular};
}

TEST(RunningApps, ListsOnlyAppsWithADockPresenceInTheSystemsOrder) {
    Faked<::mac::Workspace, FakeWorkspace> workspace;
    auto menu_extra = app("/Applications/Clock.app", "Clock", 30, false);
    menu_extra.active = true;  // even in front, an accessory is not listed
    workspace->apps = {app("/Applications/Notes.app", "Notes", 10), menu_extra,
                       app("/Applications/Mail.app", "Mail", 20)};
    std::vector<std::int64_t> pids;
    for (const auto& open : open_apps())
        pids.push_back(open.pid);
    EXPECT_EQ(pids, (std::vector<std::int64_t>{10, 20}));

    EXPECT_TRUE(running_id("com.example.Clock"));
    EXPECT_FALSE(running_id("com.example.Nothing"));
}

TEST(RunningApps, AppsTheWindowServerDoesNotSeeFollowItsOwnAndEachAppIsListedOnce) {
    Faked<::mac::Workspace, FakeWorkspace> workspace;
    // On the X display: an editor in front, a viewer with pop-ups alone, and an app that shows no window.
    auto editor = app("/apps/editor.desktop", "Editor", 10);
    auto viewer = app("/apps/viewer.desktop", "Viewer", 20, false);
    auto hidden = app("/apps/hidden.desktop", "Hidden", 30, false);
    // On the accessibility bus: the viewer's window (which the bus sees shown), two apps drawn on Wayland,
    // one of them in front, and the editor again under its bus name.
    auto shown_viewer = app("", "viewer", 20);
    auto notes = app("", "Notes", 40);
    notes.active = true;
    auto calendar = app("", "Calendar", 50);
    auto bus_editor = app("", "editor-on-the-bus", 10);
    editor.active = true;
    workspace->apps = {editor, viewer, hidden};
    workspace->elsewhere = {shown_viewer, notes, bus_editor, calendar};

    const auto all = running_apps();
    std::vector<std::pair<std::int64_t, std::string>> listed;
    for (const auto& one : all)
        listed.emplace_back(one.pid, one.shown);
    EXPECT_EQ(listed, (std::vector<std::pair<std::int64_t, std::string>>{
                          {10, "Editor"}, {20, "Viewer"}, {30, "Hidden"}, {40, "Notes"}, {50, "Calendar"}}));
    EXPECT_EQ(all[0].bundle, fs::path{"/apps/editor.desktop"});
    EXPECT_TRUE(all[1].regular);
    EXPECT_FALSE(all[2].regular);
    EXPECT_TRUE(all[3].active);

    std::vector<std::int64_t> open;
    for (const auto& one : open_apps())
        open.push_back(one.pid);
    EXPECT_EQ(open, (std::vector<std::int64_t>{10, 20, 40, 50}));
    EXPECT_FALSE(gone(50));
    EXPECT_TRUE(running_id("com.example.Calendar"));

    // Where the window server sees every app, only its own run.
    workspace->elsewhere.clear();
    EXPECT_EQ(running_apps().size(), 3u);
    EXPECT_TRUE(gone(50));
}

TEST(RunningApps, TellsAnAppThatEndedAndAsksOneToQuit) {
    Faked<::mac::Workspace, FakeWorkspace> workspace;
    auto ended = app("/Applications/Mail.app", "Mail", 20);
    ended.terminated = true;
    workspace->apps = {app("/Applications/Notes.app", "Notes", 10), ended};
    workspace->quits = {10};
    EXPECT_FALSE(gone(10));
    EXPECT_TRUE(gone(20));
    EXPECT_TRUE(gone(99));
    EXPECT_TRUE(quit(10));
    EXPECT_FALSE(quit(99));
    EXPECT_EQ(workspace->terminated, (std::vector<std::int64_t>{10, 99}));
}

TEST(RunningApps, FindsTheAppsShowingAFileUnderItsRealPathAndWhetherUnsaved) {
    test_support::TempDir dir;
    const fs::path real = test_support::write_file(dir.path() / "Plan.txt", "plan");
    fs::create_directory_symlink(dir.path(), dir.path() / "link");
    const std::string url = "file://" + real.string();

    Faked<::mac::Workspace, FakeWorkspace> workspace;
    workspace->apps = {app("/Applications/Editor.app", "Editor", 10), app("/Applications/Viewer.app", "", 20),
                       app("/Applications/Other.app", "Other", 30),
                       app("/Applications/Mute.app", "Mute", 40)};
    Faked<::mac::Accessibility, FakeAccessibility> ax;
    const auto editor = test_support::tree(
        {{"AXWindows",
          {{{"AXDocument", url}, {"AXEdited", false}},
           {{"AXDocument", "file://" + (dir.path() / "link" / "Plan.txt/").string()}, {"AXEdited", true}}}}});
    const auto viewer =
        test_support::tree({{"AXWindows", {{{"AXDocument", "file://localhost" + real.string()}}}}});
    const auto other = test_support::tree(
        {{"AXWindows", {{{"AXDocument", "file:///elsewhere/Plan.txt"}}, {{"AXDocument", real.string()}}}}});
    ax->add_app(10, editor);
    ax->add_app(20, viewer);
    ax->add_app(30, other);
    ax->add_app(40, FakeElement::make("AXApplication"));  // no windows attribute at all

    EXPECT_EQ(holding(dir.path() / "link" / "Plan.txt"),
              (std::vector<Holder>{{"Editor", true}, {"Viewer", false}}));
    EXPECT_EQ(editor->limited(), 1.0);
}

TEST(RunningApps, ReadsTheDocumentsOfWindows) {
    Faked<::mac::Accessibility, FakeAccessibility> ax;
    const auto editor = test_support::fixture_tree("editor");
    ax->add_app(42, editor);
    EXPECT_EQ(front_document(42), "file:///Users/ann/Notes.txt");
    EXPECT_EQ(front_document(0), std::nullopt);
    ax->add_app(43, test_support::tree({{"AXWindows", {{{"AXTitle", "Untitled"}}}}}));
    EXPECT_EQ(front_document(43), std::nullopt);

    const auto windows = items(editor->now("AXWindows"));
    EXPECT_EQ(documents(windows), (std::vector<std::string>{"file:///Users/ann/Notes.txt", ""}));
}

TEST(Openers, ListsTheDefaultOpenerFirstAndEveryOtherOnceWithItsRoles) {
    Faked<::mac::Workspace, FakeWorkspace> workspace;
    workspace->types = {{"pdf", "com.adobe.PDF"}};
    workspace->default_for_type = {{"com.adobe.PDF", "/Applications/Preview.app"}};
    workspace->for_type = {
        {"com.adobe.PDF",
         {"/Applications/Safari.app", "/Applications/Preview.app", "", "/Applications/Reader.app"}}};
    workspace->declared = {
        {"/Applications/Preview.app",
         {{{"com.adobe.pdf"}, {}, "Viewer"},
          {{"public.image"}, {"PNG"}, "Editor"},
          {{}, {"PDF"}, std::nullopt}}},
        {"/Applications/Safari.app", {{{"public.html"}, {"html"}, "Viewer"}}},
        {"/Applications/Reader.app", {{{"COM.ADOBE.PDF"}, {"pdf"}, "Editor"}}},
    };
    const std::vector<Opener> expected = {
        {"/Applications/Preview.app", {"Viewer", ""}},  // by type, then by extension without a role
        {"/Applications/Safari.app", {}},
        {"/Applications/Reader.app", {"Editor"}},
    };
    EXPECT_EQ(openers_of_kind("pdf"), expected);
    EXPECT_EQ(openers_of_kind("PDF"), expected);
    EXPECT_TRUE(openers_of_kind("xyz").empty());

    workspace->default_for_type.clear();
    EXPECT_EQ(openers_of_kind("pdf").front().app, "/Applications/Safari.app");
}

TEST(Openers, KnowsTheKindsThatRunInstallOrUnpack) {
    Faked<::mac::Workspace, FakeWorkspace> workspace;
    workspace->types = {{"zip", "public.zip-archive"},
                        {"dmg", "com.apple.disk-image-udif"},
                        {"pkg", "com.apple.installer-package-archive"},
                        {"command", "com.apple.terminal.shell-script"},
                        {"app", "com.apple.application-bundle"},
                        {"txt", "public.plain-text"}};
    workspace->conformances = {{"public.zip-archive", "public.archive"},
                               {"com.apple.disk-image-udif", "public.disk-image"},
                               {"com.apple.installer-package-archive", "com.apple.installer-package-archive"},
                               {"com.apple.terminal.shell-script", "com.apple.terminal.shell-script"},
                               {"com.apple.application-bundle", "public.executable"}};
    for (const std::string kind : {"zip", "dmg", "pkg", "command", "app"})
        EXPECT_TRUE(kind_runs_or_installs(kind)) << kind;
    for (const std::string kind : {"txt", "unknown", "ZIP"})  // the extension is asked about as given
        EXPECT_FALSE(kind_runs_or_installs(kind)) << kind;
}

TEST(Openers, NamesBrowsersAndTheDefaultAppOfAFile) {
    Faked<::mac::Workspace, FakeWorkspace> workspace;
    workspace->for_links = {"/Applications/Safari.app", "/Applications/Firefox.APP",
                            "/Applications/Arc.app/"};
    EXPECT_EQ(browsers(), (std::vector<std::string>{"Safari", "Firefox.APP", "Arc"}));
    workspace->default_for_file = {{"/Users/ann/a.txt", "/System/Applications/TextEdit.app"},
                                   {"/Users/ann/b.txt", ""}};
    EXPECT_EQ(opener("/Users/ann/a.txt"), fs::path("/System/Applications/TextEdit.app"));
    EXPECT_EQ(opener("/Users/ann/b.txt"), std::nullopt);
    EXPECT_EQ(opener("/Users/ann/c.txt"), std::nullopt);
}

// What this build answers with nothing installed in its place, on a computer without an X display or an
// accessibility bus: no app runs, no app has a window, and the screen lock is not known. This process is
// no app on the bus, so it reads as an app that keeps its tree to itself.
TEST(ThisBuildsMac, AnswersAsAMacWithNoAppsAndNoAccessibility) {
    ::setenv("DISPLAY", "", 1);
    ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    test_support::TempDir dir;
    const fs::path file = test_support::write_file(dir.path() / "a.txt", "a");
    const std::int64_t self = getpid();
    struct Case {
        const char* what;
        bool answers_as_expected;
    };
    const std::vector<Case> cases = {
        {"running apps", open_apps().empty()},
        {"running_id", !running_id("org.gnome.Terminal")},
        {"gone", gone(self)},
        {"quit", !quit(self)},
        {"opener", !opener(file).has_value()},
        {"openers_of_kind", openers_of_kind("txt").empty()},
        {"browsers", browsers().empty()},
        {"kind_runs_or_installs", !kind_runs_or_installs("sh")},
        {"locked", !locked().has_value()},
        {"front_document", !front_document(self).has_value()},
        {"holding", holding(file).empty()},
        {"windows", windows(self).empty()},
        {"read",
         read("wenlox", self) ==
             base::Json{{"window", ""}, {"elements", base::Json::array()}, {"menus", base::Json::array()}}},
        {"read of no process", read("wenlox", 999'999'999) == base::Json{{"error", "wenlox is not open"}}},
        {"menu_item", !menu_item(self, "File").has_value()},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.answers_as_expected) << c.what;
}

}  // namespace
}  // namespace computer::platform::mac
