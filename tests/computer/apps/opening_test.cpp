#include "computer/apps/opening.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/wording.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/apps/app_read.hpp"
#include "computer/apps/open_apps.hpp"
#include "computer/apps/quit.hpp"
#include "computer/core/computer.hpp"
#include "computer/frame.hpp"
#include "mac/opener.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using Opens = std::vector<::mac::Open>;

constexpr std::int64_t kMember = 3;

// Where a file is shown, and the refusal when it cannot be, in the Mac's words and a Linux desktop's.
constexpr base::Worded kShownBy{.on_mac = "Finder", .on_linux = "the file manager"};
constexpr base::Worded kCouldNotShow{.on_mac = "Finder could not show it.",
                                     .on_linux = "The file manager could not show it."};

const std::string kAccessibility =
    "the desktop's accessibility bus does not answer, so nothing was pressed in Word; until it does, in the "
    "document they press Home \u2192 Add\u2011ins \u2192 wenlox in Word.";

// A Mac without Accessibility for the program, with the member working in another app: wenlox's hand is tried
// and given up at once.
struct UntrustedMac final : start::Mac {
    bool trusted() override { return false; }
    std::optional<double> quiet() override { return std::nullopt; }
    start::Found find(const start::Place&) override { return {}; }
    std::optional<std::int64_t> front() override {
        ++fronts;
        return kMember;
    }
    std::optional<std::int64_t> pid(const start::Place&) override { return std::nullopt; }
    std::optional<std::string> press(const start::Place&, std::int64_t) override { return std::nullopt; }
    bool forward(std::int64_t) override { return false; }
    int fronts = 0;
};

// A member's home with a granted Documents folder, a recording opener, and a working frame that writes down
// how many openings and reveals there had been each time it was told an activation is the program's own.
class OpenAct : public testing::Test, protected test_support::GrantedHome {
protected:
    OpenAct() : GrantedHome({"Documents"}) {
        computer_.update([](Config& config) { config.never_apps = {"Slack"}; });
        for (const char* name : {"notes.txt", "Plan.docx", "setup.pkg"})
            test_support::write_file(documents_ / name, "bytes");
    }

    std::expected<Json, std::string> opening(const apps::Opening& asked) {
        return open(computer_, granted_, asked, mac_);
    }
    Json act(Json arguments) {
        return agent::perform(computer_, Json{{"name", "ComputerOpen"}, {"arguments", std::move(arguments)}});
    }
    std::string at(std::string_view name) const { return (documents_ / name).string(); }
    // What the opener was asked, openings and reveals together.
    std::size_t asked() const { return open_->opened().size() + open_->revealed().size(); }

    const fs::path documents_ = home_ / "Documents";
    test_support::Faked<::mac::Opener, test_support::FakeOpener> open_;
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    UntrustedMac mac_;
    std::vector<std::size_t> ours_;
    base::Replaced<void()> frame_{frame::ours, [this] { ours_.push_back(asked()); }};
};

// The Mac's words for its own apps and places, and a Linux desktop's, where other apps are reached through
// the accessibility bus and an open app is one with a window; the tests read this build's.
TEST(AppWords, TheMacsWordsStandBesideThisComputers) {
    const struct {
        base::Worded kept;
        base::Worded expected;
    } cases[] = {
        {kNoAccessibilities,
         {"macOS is not giving the wenlox app Accessibility access.",
          "The desktop's accessibility bus does not answer, so wenlox cannot reach other apps."}},
        {kFilesNotListeds,
         {" macOS is not giving the wenlox app Accessibility access, so the files open in apps other than "
          "Figma are not listed.",
          " The desktop's accessibility bus does not answer, so the files open in apps other than Figma are "
          "not listed."}},
        {start::kNoAccessibilities,
         {"macOS is not giving the wenlox app Accessibility access, so nothing was pressed in {app}. They "
          "turn it on in Settings \u2192 Computer & browser; until then, {how}.",
          "the desktop's accessibility bus does not answer, so nothing was pressed in {app}; until it does, "
          "{how}."}},
        {start::kNotForwards,
         {"macOS did not bring {app} forward, so nothing was pressed: {how}.",
          "the desktop did not bring {app} forward, so nothing was pressed: {how}."}},
        {start::kNoTitles,
         {"wenlox could not tell the file is the one in Figma's window: its link names no file, and Figma "
          "has not shown it on this Mac before.",
          "wenlox could not tell the file is the one in Figma's window: its link names no file, and Figma "
          "has not shown it on this computer before."}},
        {start::kThisMacs, {"Mac", "computer"}},
        {kNoFigmas,
         {"Figma could not open it: Figma's desktop app is not on this Mac.",
          "The Figma file could not be opened: no web browser on this computer opened its link."}},
        // Figma is used in the web browser on a Linux desktop.
        {kFigmaApps, {"Figma", ""}},
        {quit::kNeverQuitOpens,
         {"{} is never quit by the agent: wenlox does not quit itself, and {} keeps {} running.",
          "{} is never quit by the agent: wenlox does not quit itself."}},
        {quit::kNoneOpens,
         {"No open app goes by {} (an app with a Dock icon), so nothing was quit.",
          "No open app goes by {} (an app with a window on this desktop), so nothing was quit."}},
        // A desktop opens what it opens where it places the member's own openings.
        {kInBackgrounds, {"in the background", "where the desktop put it, most often in front of them"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, c.expected) << c.expected.on_mac;
}

TEST_F(OpenAct, AnAppByItsNameOpensInTheBackground) {
    const auto answer = opening({.app = " Pages "});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (Json{{"success", true},
                             {"receipt", "Opened Pages where the desktop put it, most often in front of them."},
                             {"record", {{"act", "opened"}, {"subject", "Pages"}, {"changed", true}}},
                             {"opened", "Pages"}}));
    EXPECT_EQ(open_->opened(), (Opens{{.app = "Pages", .background = true}}));
    EXPECT_TRUE(ours_.empty());
    EXPECT_EQ(mac_.fronts, 0);

    // A running app goes to "-a" by its own name, in front when asked, the run marked as the program's own.
    workspace_->apps = {::mac::RunningApp{.shown = "Keynote", .pid = 9, .regular = true}};
    EXPECT_EQ((*opening({.app = "keynote", .show = true}))["receipt"], "Opened keynote in front of them.");
    EXPECT_EQ(open_->opened().back(), (::mac::Open{.app = "Keynote"}));
    EXPECT_EQ(ours_, (std::vector<std::size_t>{1, 2}));
}

TEST_F(OpenAct, AFileOpensInTheAppNamedOrItsDefaultOne) {
    workspace_->default_for_file[documents_ / "notes.txt"] = "/Applications/TextEdit.app";
    const auto answer = opening({.path = "~/Documents/notes.txt", .with = "Preview", .show = true});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["receipt"], "Opened notes.txt in Preview in front of them.");
    EXPECT_EQ((*answer)["record"], (Json{{"act", "opened"}, {"subject", "notes.txt"}, {"changed", true}}));
    EXPECT_EQ((*answer)["witness"][0]["path"], "~/Documents/notes.txt");
    EXPECT_EQ((*answer)["witness"][0]["before"]["bytes"], 5);
    EXPECT_EQ((*answer)["witness"][0]["after"], nullptr);
    EXPECT_EQ((*answer)["opened"], "notes.txt");
    EXPECT_EQ(open_->opened().back(), (::mac::Open{.what = fs::path{at("notes.txt")}, .app = "Preview"}));
    EXPECT_EQ(ours_, (std::vector<std::size_t>{0, 1}));

    // Finder, in any case, is no app: the file opens in its default app, which the refusal rules see.
    for (const char* finder : {"Finder", " FINDER ", "explorer.exe"}) {
        const auto by_default = opening({.path = at("notes.txt"), .with = finder});
        ASSERT_TRUE(by_default) << by_default.error();
        EXPECT_EQ((*by_default)["receipt"], "Opened notes.txt in TextEdit where the desktop put it, most often in front of them.") << finder;
        EXPECT_EQ(open_->opened().back(),
                  (::mac::Open{.what = fs::path{at("notes.txt")}, .background = true}))
            << finder;
    }
    workspace_->default_for_file[documents_ / "notes.txt"] = "/Applications/Terminal.app";
    EXPECT_EQ(opening({.path = at("notes.txt"), .with = "finder"}).error(),
              "This computer opens this kind of file in Terminal, so nothing was opened. " +
                  acts::why("never", "Terminal is never available to the agent."));
    EXPECT_EQ(asked(), 4u);
}

TEST_F(OpenAct, AnAppNotNamedByItsNameAloneIsRefusedBeforeAnythingRuns) {
    const std::string longest(128, 'a');
    const std::vector<std::string> names = {"../Tools",   "~x",  ".hidden", std::string(129, 'a'),
                                            "Te\u0085xt", "a:b", "a\\b",    "a\tb"};
    for (const std::string& name : names) {
        for (const apps::Opening& asked :
             {apps::Opening{.app = name}, apps::Opening{.path = "~/nowhere", .with = name},
              apps::Opening{.path = at("notes.txt"), .with = name, .hand = true}}) {
            EXPECT_EQ(opening(asked).error(), "Name the app by its name alone. Nothing was opened.") << name;
        }
    }
    EXPECT_EQ(asked(), 0u);
    EXPECT_EQ(mac_.fronts, 0);
    // A name of 128 characters is a name; `with` is not read without a path, nor `app` with a link.
    EXPECT_TRUE(opening({.app = longest}));
    EXPECT_TRUE(opening({.app = "Pages", .with = "../Tools"}));
    EXPECT_TRUE(opening({.app = "../Tools", .link = "https://www.figma.com/design/AbC123"}));
}

TEST_F(OpenAct, RefusalsEndTheActBeforeAnythingOpens) {
    const struct {
        const char* what;
        Json arguments;
        std::string receipt;
        Json reason;
    } cases[] = {
        {"a kind that installs",
         {{"path", at("setup.pkg")}},
         "Opening this kind of file runs, installs or unpacks something on this computer, so wenlox does not "
         "open "
         "it.",
         nullptr},
        {"a malformed link beside a path",
         {{"path", at("notes.txt")}, {"link", "https://example.com/x"}},
         "Only a Figma file's link opens this way \u2014 https://www.figma.com/design/\u2026 \u2014 not "
         "\u201chttps://example.com/x\u201d.",
         nullptr},
        {"a path outside the grant",
         {{"path", home_.string()}},
         home_.string() +
             " is outside the folders they granted you (~/Documents). Ask them to add it in wenlox's "
             "Settings (This computer).",
         "not_granted"},
        {"a missing file",
         {{"path", "~/Documents/gone.txt"}},
         "~/Documents/gone.txt does not exist.",
         nullptr},
        {"an app kept out",
         {{"app", "slack"}},
         "They keep wenlox out of slack. Nothing was done there.",
         "not_granted"},
        {"an app of blanks", {{"app", " "}}, "Name the app.", nullptr},
    };
    for (const auto& c : cases) {
        const Json answer = act(c.arguments);
        EXPECT_EQ(answer["success"], false) << c.what;
        EXPECT_EQ(answer["receipt"], c.receipt) << c.what;
        EXPECT_EQ(answer["record"].value("reason", Json{}), c.reason) << c.what;
    }
    EXPECT_EQ(asked(), 0u);
}

TEST_F(OpenAct, TheHandIsTriedOnlyInAFileAndToldInTheAnswer) {
    const auto in_word = opening({.path = at("Plan.docx"), .with = "Microsoft Word", .hand = true});
    ASSERT_TRUE(in_word) << in_word.error();
    std::vector<std::string> keys;
    for (const auto& [key, value] : in_word->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "record", "witness", "opened", "hand"}));
    EXPECT_EQ((*in_word)["receipt"],
              "Opened Plan.docx in Microsoft Word where the desktop put it, most often in front of them. wenlox was not started in it: " +
                  kAccessibility);
    EXPECT_EQ((*in_word)["hand"], (Json{{"started", false}, {"reason", kAccessibility}}));
    EXPECT_EQ(mac_.fronts, 1);

    EXPECT_EQ((*opening({.path = at("Plan.docx"), .with = "Pages", .hand = true}))["hand"]["reason"],
              "it opened in Pages, and wenlox's hand starts in Word, Excel, PowerPoint or a Figma file "
              "opened by its "
              "link. Nothing was pressed.");

    const std::string no_file =
        "no file was opened, and wenlox's hand is started in a file: open the file (`path`, or a Figma "
        "file's "
        "`link`) with `hand`.";
    const Json app_only = act({{"app", "Pages"}, {"hand", true}});
    EXPECT_EQ(app_only["receipt"],
              "Opened Pages where the desktop put it, most often in front of them. wenlox was not started in it: " + no_file);
    EXPECT_EQ(app_only["hand"], (Json{{"started", false}, {"reason", no_file}}));
    // Only the JSON true asks for the hand.
    EXPECT_FALSE(act({{"app", "Pages"}, {"hand", "true"}}).contains("hand"));
}

// Figma has no desktop app here: a link opens in the member's default web browser, and the hand, which starts
// only in that app, is not tried.
TEST_F(OpenAct, AFigmaLinkOpensInTheDefaultBrowserNamedByWhatThisComputerKnows) {
    workspace_->for_links = {"/usr/share/applications/firefox-esr.desktop"};
    workspace_->names = {{"/usr/share/applications/firefox-esr.desktop", "Firefox ESR"}};
    const auto unknown = opening({.link = " https://figma.com/design/AbC123?node-id=1 "});
    ASSERT_TRUE(unknown) << unknown.error();
    EXPECT_EQ(
        (*unknown)["receipt"],
        "Opened the Figma file in Firefox ESR, their default web browser, where the desktop put it, most "
        "often in front of them.");
    EXPECT_EQ((*unknown)["opened"], "the Figma file");
    EXPECT_EQ(open_->opened(),
              (Opens{{.what = ::mac::Address{"https://www.figma.com/design/AbC123?node-id=1"},
                      .app = std::nullopt,
                      .background = true}}));

    const fs::path settings = home_ / "Library/Application Support/Figma/settings.json";
    fs::create_directories(settings.parent_path());
    test_support::write_file(settings,
                             R"({"sharedTabHistory":[{"editorType":"design","title":"Quarterly plan",)"
                             R"("path":"/design/AbC123/Q3-Plan"}]})");
    const auto known =
        opening({.link = "https://www.figma.com/file/AbC123/Q3-Plan", .show = true, .hand = true});
    ASSERT_TRUE(known) << known.error();
    const std::string in_browser =
        "it opened in their web browser, and wenlox's hand starts only in Figma's desktop app, which is not "
        "on this computer.";
    EXPECT_EQ(
        (*known)["receipt"],
        "Opened Quarterly plan in Firefox ESR, their default web browser, in front of them. wenlox was not "
        "started in it: " +
            in_browser);
    EXPECT_EQ((*known)["hand"], (Json{{"started", false}, {"reason", in_browser}}));
    EXPECT_EQ((*known)["record"]["subject"], "Quarterly plan");
    // Shown, the opening is the program's own to the working frame, before and after.
    EXPECT_EQ(ours_, (std::vector<std::size_t>{1, 2}));

    // A browser the system does not name is still the default one.
    workspace_->for_links.clear();
    EXPECT_EQ((*opening({.link = "https://www.figma.com/file/AbC123/Q3-Plan"}))["receipt"],
              "Opened Quarterly plan in their default web browser, where the desktop put it, most often in "
              "front of them.");
}

TEST_F(OpenAct, AFigmaLinkIsNotOpenedInABrowserTheMemberKeepsTheAgentOutOf) {
    workspace_->for_links = {"/usr/share/applications/com.slack.Slack.desktop"};
    workspace_->names = {{"/usr/share/applications/com.slack.Slack.desktop", "Slack"}};
    const Json answer = act({{"link", "https://www.figma.com/design/AbC123"}});
    EXPECT_EQ(
        answer["receipt"],
        "This computer opens links in Slack, so nothing was opened. They keep wenlox out of Slack. Nothing "
        "was done there.");
    EXPECT_EQ(answer["record"]["reason"], "not_granted");
    EXPECT_EQ(asked(), 0u);
}

TEST_F(OpenAct, AnOpenThatFailsSaysSo) {
    open_->failing =
        ::mac::OpenFailure{::mac::OpenFailure::Kind::ended_in_failure, "LSOpenURLsWithRole() failed"};
    EXPECT_EQ(opening({.app = "Pages"}).error(), "Pages could not be opened.");
    EXPECT_EQ(opening({.link = "https://www.figma.com/design/AbC123"}).error(),
              "The Figma file could not be opened: no web browser on this computer opened its link.");
    EXPECT_EQ(opening({.path = at("notes.txt"), .with = "Preview.app"}).error(),
              "Preview could not open it \u2014 it may not be on this computer by that name.");
    EXPECT_EQ(opening({.path = at("notes.txt")}).error(), "It could not be opened.");
    EXPECT_EQ(kFinderCouldNotShows, kCouldNotShow);
    EXPECT_EQ(act({{"path", at("notes.txt")}, {"in_folder", true}})["receipt"], kCouldNotShow.here());
    EXPECT_EQ(launch(at("notes.txt"), std::nullopt, false),
              std::unexpected(acts::No{"It could not be opened."}));
}

TEST_F(OpenAct, AnAppThatIsNotHereIsSaidToBeMissing) {
    open_->failing = ::mac::OpenFailure{::mac::OpenFailure::Kind::no_such_app,
                                        "No installed application is named \u201cLibreOffice\u201d"};
    EXPECT_EQ(opening({.app = "LibreOffice"}).error(),
              "LibreOffice is not on this computer by that name, so nothing was opened.");
    EXPECT_EQ(opening({.path = at("notes.txt"), .with = "LibreOffice"}).error(),
              "LibreOffice is not on this computer by that name, so nothing was opened.");
    // Its default app is no app named: it could not be opened.
    EXPECT_EQ(opening({.path = at("notes.txt")}).error(), "It could not be opened.");
}

TEST_F(OpenAct, AFileTheFileManagerCouldNotSelectIsSaidToBeInItsOpenFolder) {
    open_->reveals = ::mac::Revealed::folder_opened;
    EXPECT_EQ(act({{"path", at("notes.txt")}, {"in_folder", true}})["receipt"],
              "notes.txt's folder is open in the file manager, in front of them, with nothing selected: the "
              "file manager did not answer when asked to select the file. Nothing was opened.");
    open_->reveals = ::mac::Revealed::selected;
    EXPECT_EQ(act({{"path", at("notes.txt")}, {"in_folder", true}})["receipt"],
              "notes.txt is shown in the file manager, selected in its folder, in front of them. Nothing was "
              "opened.");
}

TEST_F(OpenAct, TheDefaultAppIsNamedAsTheSystemShowsIt) {
    workspace_->default_for_file[documents_ / "notes.txt"] = "/usr/share/applications/org.gnome.TextEditor.desktop";
    workspace_->names["/usr/share/applications/org.gnome.TextEditor.desktop"] = "Text Editor";
    EXPECT_EQ((*opening({.path = at("notes.txt"), .show = true}))["receipt"],
              "Opened notes.txt in Text Editor in front of them.");
    // Where the system gives no name, the app's file does.
    workspace_->names.clear();
    EXPECT_EQ((*opening({.path = at("notes.txt"), .show = true}))["receipt"],
              "Opened notes.txt in org.gnome.TextEditor in front of them.");
}

TEST_F(OpenAct, AnOpenThatNeverEndsIsStoppedAtItsLimit) {
    // The Mac's launcher, over a stand-in that never answers.
    test_support::StandIn launcher{{"open"}};
    launcher.answer({{.hang = true}});
    const test_support::OpenProgram quick{300ms};
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(launch(at("notes.txt"), "Preview", false).error(),
              acts::No{"Preview could not open it \u2014 it may not be on this computer by that name."});
    EXPECT_EQ(reveal(at("notes.txt")).error(), acts::No{std::string(kCouldNotShow.here())});
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
}

TEST_F(OpenAct, AnOpeningThatDoesNotStartGivesTheSystemsWords) {
    open_->failing =
        ::mac::OpenFailure{::mac::OpenFailure::Kind::did_not_start, "Failed to execute child process"};
    const auto launched = launch(at("notes.txt"), std::nullopt, false);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), acts::No{"Failed to execute child process"});
    EXPECT_EQ(opening({.app = "Pages"}).error(), launched.error().text);
    EXPECT_EQ(reveal(at("notes.txt")).error(), launched.error());

    // Without the Mac's launcher on this build, its run does not start either.
    const test_support::OpenProgram launcher;
    base::tools::Pointed none{"open", ""};
    const auto unstarted = launch(at("notes.txt"), std::nullopt, false);
    ASSERT_FALSE(unstarted);
    EXPECT_EQ(unstarted.error().code, acts::No::Code::failed);
    EXPECT_FALSE(unstarted.error().text.empty());
}

TEST_F(OpenAct, InFolderShowsTheFileInFinderAndOpensNothing) {
    const Json answer =
        act({{"path", "~/Documents/notes.txt"}, {"in_folder", true}, {"app", "Pages"}, {"show", true}});
    EXPECT_EQ(kFinders, kShownBy);
    EXPECT_EQ(answer,
              (Json{{"success", true},
                    {"receipt", fmt::format("notes.txt is shown in {}, selected in its folder, in front of them. "
                                            "Nothing was opened.",
                                            kShownBy.here())},
                    {"record", {{"act", "revealed"}, {"subject", "notes.txt"}, {"changed", false}}}}));
    EXPECT_EQ(open_->revealed(), std::vector<fs::path>{at("notes.txt")});
    EXPECT_TRUE(open_->opened().empty());
    EXPECT_EQ(ours_, (std::vector<std::size_t>{0, 1}));

    // Any other value of `in_folder` opens.
    EXPECT_EQ(act({{"path", "~/Documents/notes.txt"}, {"in_folder", "yes"}})["record"]["act"], "opened");
    EXPECT_EQ(open_->opened().back(), (::mac::Open{.what = fs::path{at("notes.txt")}, .background = true}));
    EXPECT_EQ(ours_.size(), 2u);
}

}  // namespace
}  // namespace computer::apps
