#include "computer/see/mac.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "mac/screen_capture.hpp"
#include "mac/temporary.hpp"
#include "support/fake_media.hpp"
#include "support/fake_panels.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::see::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr std::int64_t kPid = 31;
// What the stand-in capture leaves: the start of a JPEG, which the act only reads and encodes.
const std::string kJpeg = "\xff\xd8\xff\xe0 JFIF picture";

::mac::WindowInfo info(std::int64_t number, double width, double height, bool on_screen,
                       std::optional<std::string> title = std::nullopt, std::int64_t pid = kPid) {
    return {.owner = "Preview",
            .pid = pid,
            .layer = 0,
            .x = 0,
            .y = 0,
            .width = width,
            .height = height,
            .number = number,
            .title = std::move(title),
            .on_screen = on_screen};
}

// The capture played by the stand-in, the picture tool by a fake that cannot scale (a picture it cannot
// scale is still shown), the window list set by the test, a private temporary folder of the test's own.
class WindowPicture : public ::testing::Test {
protected:
    WindowPicture() { pictures->jpeg_answer = std::unexpected(::mac::PictureFailure{}); }
    std::vector<fs::path> scratch_left() const {
        std::vector<fs::path> left;
        if (!folder) return left;
        for (const auto& entry : fs::directory_iterator(*folder))
            left.push_back(entry.path());
        return left;
    }

    test_support::StandIn tools{{"screencapture"}};
    ::mac::Installed<::mac::ScreenCapture> capture{::mac::program_capture()};
    test_support::Faked<::mac::Pictures, test_support::FakePictures> pictures;
    test_support::Faked<::mac::WindowList, test_support::FakeWindowList> windows;
    ::mac::Installed<::mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(false, true)};
    test_support::TempDir shared;
    ::mac::Installed<::mac::Temporary> temporary{
        ::mac::temporary_over({.tmpdir = std::nullopt, .shared = shared.path(), .uid = ::geteuid()})};
    const std::optional<fs::path> folder = ::mac::temporary().folder().value();
};

TEST_F(WindowPicture, TakesTheAppsWindowAloneScaledAndEncoded) {
    windows->windows = {info(5, 300, 300, true, "Other", kPid + 1), info(6, 800, 600, true, " Plan.pdf ")};
    tools.answer({{.when = {"-l"}, .write = "-1", .file = kJpeg}});
    pictures->jpeg_answer = "scaled";
    const auto answer = window("Preview", kPid);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(base::json::compact(*answer).value(),
              R"({"success":true,"receipt":"Looked at Preview's window “Plan.pdf”.",)"
              R"("record":{"act":"look","subject":"Preview","changed":false},"image":")" +
                  base::base64("scaled") + R"("})");

    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string scratch = calls[0].back();
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-x", "-o", "-t", "jpg", "-l", "6", scratch}));
    ASSERT_EQ(pictures->asked.size(), 1u);
    EXPECT_EQ(pictures->asked[0].file, fs::path{scratch});
    EXPECT_EQ(pictures->asked[0].scaling.longest, 1400u);
    EXPECT_EQ(fs::path{scratch}.parent_path(), *folder);
    // Named with a scratch mark: this program's process id and a new UUID.
    const std::string name = fs::path{scratch}.filename().string();
    const std::string marked = "wenlox-see-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(name.starts_with(marked) && name.ends_with(".jpg") &&
                base::is_uuid(name.substr(marked.size(), 36)) && name.size() == marked.size() + 36 + 4)
        << name;
    EXPECT_TRUE(scratch_left().empty());
}

TEST_F(WindowPicture, EveryWayItEndsAnswersAndLeavesNoScratchPicture) {
    const struct {
        const char* what;
        std::vector<::mac::WindowInfo> windows;
        std::int64_t pid;
        test_support::Answer capture;
        std::string answer;  // the receipt or the refusal
        // The runs of the capture; not told for one ended at its limit, which may come before it wrote down
        // its call on a busy machine.
        std::optional<std::size_t> runs;
    } cases[] = {
        {"only palettes and badges",
         {info(1, 199, 400, true), info(2, 400, 150, true), info(3, 120, 120, true)},
         kPid,
         {},
         "Nothing was seen: Preview has no window open.",
         0},
        {"not running", {info(1, 800, 600, true)}, 0, {}, "Nothing was seen: Preview has no window open.", 0},
        {"a minimised window only",
         {info(4, 800, 600, false, "Hidden")},
         kPid,
         {.write = "-1", .file = kJpeg},
         "Looked at Preview's window \u201cHidden\u201d.",
         1},
        {"a window on screen before an earlier one off it",
         {info(4, 800, 600, false, "Hidden"), info(7, 800, 600, true, "Shown")},
         kPid,
         {.write = "-1", .file = kJpeg},
         "Looked at Preview's window \u201cShown\u201d.",
         1},
        {"an untitled window",
         {info(4, 800, 600, true, "  ")},
         kPid,
         {.write = "-1", .file = kJpeg},
         "Looked at Preview's window.",
         1},
        {"the capture fails after writing part of it",
         {info(4, 800, 600, true)},
         kPid,
         {.exit = 1, .err = "could not create image", .write = "-1", .file = "\xff\xd8"},
         "Nothing was seen: Preview's window could not be pictured.",
         1},
        {"the capture writes no picture",
         {info(4, 800, 600, true)},
         kPid,
         {},
         "Nothing was seen: the picture could not be read (No such file or directory).",
         1},
        {"the capture writes an empty picture",
         {info(4, 800, 600, true)},
         kPid,
         {.write = "-1", .file = ""},
         "Nothing was seen: the picture could not be read (it is empty).",
         1},
        {"the capture never ends",
         {info(4, 800, 600, true)},
         kPid,
         {.hang = true},
         "Nothing was seen: Preview's window could not be pictured.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        windows->windows = c.windows;
        test_support::Answer capture = c.capture;
        capture.when = {"-l"};
        tools.answer({capture});
        const std::size_t before = tools.calls().size();
        const int asked = windows->asked;
        // A capture that ends by itself has the product's own limit, which no busy machine comes near; one
        // that never ends is given a moment.
        const auto answer = c.capture.hang ? window("Preview", c.pid, 500ms) : window("Preview", c.pid);
        EXPECT_EQ(answer ? (*answer)["receipt"].get<std::string>() : answer.error(), c.answer) << c.what;
        if (answer) {
            EXPECT_EQ((*answer)["image"], base::base64(kJpeg)) << c.what;
        }
        if (c.runs) {
            EXPECT_EQ(tools.calls().size() - before, *c.runs) << c.what;
        }
        if (c.pid <= 0) {
            EXPECT_EQ(windows->asked, asked) << c.what;
        }
        EXPECT_TRUE(scratch_left().empty()) << c.what;
    }
}

TEST_F(WindowPicture, WithoutScreenRecordingTheWindowListIsNeverRead) {
    ::mac::Installed<::mac::Permissions> denied{std::make_unique<test_support::FakePermissions>(true, false)};
    windows->windows = {info(4, 800, 600, true)};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    workspace->apps = {::mac::RunningApp{
        .bundle = fs::path{"/Applications/Preview.app"}, .shown = "Preview", .pid = kPid, .regular = true}};
    test_support::TempDir dir;
    Config config;
    config.enabled = true;
    Computer computer{dir.path() / "computer.json", config};

    const Json answer = agent::perform(computer, {{"name", "AppSee"}, {"arguments", {{"app", "preview"}}}});
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["receipt"],
              "Nothing was done: this needs pictures of other apps' windows, which wenlox takes on an X "
              "display or, in a Wayland session, through the desktop's screenshot portal (xdg-desktop-portal); "
              "this session has neither \u2014 tell them so in one line.");
    EXPECT_EQ(answer["record"]["reason"], "screen");
    EXPECT_EQ(windows->asked, 0);
    EXPECT_TRUE(tools.calls().empty());
}

}  // namespace
}  // namespace computer::see::mac
