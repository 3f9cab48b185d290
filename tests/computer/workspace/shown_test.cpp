#include "computer/workspace/shown.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/wording.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "mac/temporary.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Reply;

TEST(ShownFiles, AWorkspaceFileGetsANameTheMacCanUse) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/workspace/q3/deck.pptx", "deck.pptx"},
        {"/workspace/q3/a:b\\c.png", "a-b-c.png"},
        {"/workspace/q3/", "q3"},
        {std::string("/workspace/x\0y.txt", 18), "x-y.txt"},
        {"/workspace/q3/.env", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, leaf] : cases)
        EXPECT_EQ(safe_leaf(path), leaf) << path;
}

// The member's temporary folder, a loopback executor that hands out the workspace file, and the pictures.
class Showing : public testing::Test, protected test_support::GrantedHome {
protected:
    Showing() {
        computer_.update([](Config& config) { config.enabled = true; });
        fs::create_directories(scratch_);
        fs::permissions(scratch_, fs::perms::owner_all);
        executor_.answer("GET", std::string(kFilePath),
                         Reply{.body = "picture bytes", .content_type = "application/octet-stream"});
    }

    Json act(Json arguments) const { return {{"name", "ComputerSee"}, {"arguments", std::move(arguments)}}; }
    Json see(Json arguments) {
        return see_or_open(app_, executor_client(), pairing_, "1.2.3", computer_, act(std::move(arguments)));
    }
    // What is left in the temporary folder.
    std::vector<std::string> left() const { return test_support::names_in(scratch_); }

    const fs::path scratch_ = root_ / "tmp";
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = scratch_.string(), .shared = root_, .uid = ::geteuid()})};
    shell::Headless app_;
    test_support::Executor executor_;
    Pairing pairing_{.token = "tok", .api = executor_.api(), .user = "member"};
};

TEST_F(Showing, DrawsTheFetchedFileInALookingFolderThatThenGoes) {
    fs::path drawn_at;
    std::string bytes_then;
    base::Replaced page{page_at, [&](Computer&, const fs::path& file, std::uint32_t slide) -> Picture {
                            drawn_at = file;
                            bytes_then = test_support::read_file(file);
                            EXPECT_EQ(slide, 3u);
                            return Json{{"success", true},
                                        {"witness", Json::array()},
                                        {"image", "jpeg"},
                                        {"width", 10},
                                        {"height", 5}};
                        }};
    const Json answer = see({{"from", " /workspace/q3/a:b.png "}, {"workspace", "ws-1"}, {"slide", 3}});

    // The last key takes the place of the witness.
    EXPECT_EQ(base::json::compact(answer), R"({"success":true,"height":5,"image":"jpeg","width":10})");
    EXPECT_EQ(drawn_at.filename(), "a-b.png");
    EXPECT_TRUE(drawn_at.parent_path().filename().string().starts_with("wenlox-see-"));
    EXPECT_EQ(drawn_at.parent_path().parent_path(), scratch_);
    EXPECT_EQ(bytes_then, "picture bytes");
    EXPECT_TRUE(left().empty());

    const auto requests = executor_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].pairs(), (std::vector<std::pair<std::string, std::string>>{
                                       {"path", "/workspace/q3/a:b.png"}, {"reading", "true"}}));
    EXPECT_EQ(requests[0].header("X-Workspace-Id"), "ws-1");
}

TEST_F(Showing, TheWholeDocumentIsDrawnButForAnSvg) {
    std::vector<std::string> drawn;
    base::Replaced whole{whole_at, [&](Computer&, const fs::path&) -> Picture {
                             drawn.push_back("whole");
                             return Json{{"success", true}};
                         }};
    base::Replaced page{page_at, [&](Computer&, const fs::path&, std::uint32_t slide) -> Picture {
                            drawn.push_back("page " + std::to_string(slide));
                            return std::unexpected("It has no pages.");
                        }};
    EXPECT_EQ(see({{"from", "/workspace/deck.key"}, {"whole", true}}), Json({{"success", true}}));
    EXPECT_EQ(see({{"from", "/workspace/logo.SVG"}, {"whole", true}}), acts::fail("It has no pages."));
    EXPECT_EQ(drawn, (std::vector<std::string>{"whole", "page 1"}));
    EXPECT_TRUE(left().empty());
}

TEST_F(Showing, RefusesAndLeavesNoLookingFolder) {
    base::Replaced page{page_at,
                        [&](Computer&, const fs::path&, std::uint32_t) -> Picture { return Json::object(); }};
    EXPECT_EQ(see({{"from", "/workspace/q3/.env"}}),
              acts::fail("Nothing was seen: name the workspace file to look at."));

    const struct {
        Reply reply;
        std::string receipt;
    } cases[] = {
        {{.body = std::string(100'000, 'p'), .content_type = "image/png", .ending = Reply::Ending::cut},
         "Nothing was seen: the file did not arrive whole."},
        {{.status = 404, .body = R"({"detail":"No such file."})"}, "Nothing was seen: No such file."},
        {{.status = 502, .body = ""}, "Nothing was seen: wenlox would not hand over the file (502)."},
    };
    for (const auto& c : cases) {
        executor_.answer("GET", std::string(kFilePath), c.reply);
        EXPECT_EQ(see({{"from", "/workspace/a.png"}}), acts::fail(c.receipt)) << c.receipt;
    }
    std::string gone;
    {
        const test_support::Executor stopped;
        gone = stopped.api();
    }
    pairing_.api = gone;
    EXPECT_EQ(see({{"from", "/workspace/a.png"}}),
              acts::fail("Nothing was seen: wenlox could not be reached for the file."));
    EXPECT_TRUE(left().empty());

    computer_.update([](Config& config) { config.enabled = false; });
    EXPECT_EQ(see({{"from", "/workspace/a.png"}}), acts::fail(acts::kSwitchedOff));
}

TEST_F(Showing, WithoutPicturesTheActIsOneThisComputerDoesNotPerform) {
    base::Replaced page{page_at, nullptr};
    EXPECT_EQ(see({{"from", "/workspace/a.png"}}),
              acts::fail("ComputerSee is not an act this computer performs."));
    EXPECT_TRUE(executor_.requests().empty());
}

TEST_F(Showing, OpeningAWorkspaceFileReachesTheOpenActWithItsLocalPath) {
    const Json open = {
        {"name", "ComputerOpen"},
        {"arguments", {{"workspace_file", "/workspace/q3/deck.pptx"}, {"path", "x"}, {"workspace", "ws-1"}}}};
    // In the Mac's words, and in a Linux desktop's, whose file manager shows the workspace's folder.
    const base::Worded nowhere{
        .on_mac = "Nothing was opened: the workspace is not in Finder on this computer.",
        .on_linux = "Nothing was opened: the workspace is not in the file manager on this computer."};
    EXPECT_EQ(kNoFinders, nowhere);
    EXPECT_EQ(see_or_open(app_, executor_client(), pairing_, "1.2.3", computer_, open),
              acts::fail(nowhere.here()));

    std::vector<std::string> asked;
    base::Replaced placing{
        place,
        [&](shell::App&, const Pairing& pairing, std::string_view workspace, std::string_view path,
            bool in_folder) -> Placed {
            asked.push_back(fmt::format("{} {} {} {}", pairing.user, workspace, path, in_folder));
            if (path.ends_with(".key")) return std::unexpected("It is not in the place yet.");
            return fs::path{"/Places/ws-1/q3/deck.pptx"};
        }};
    std::vector<std::string> reached;
    base::Replaced opening{open_placed, [&](Computer&, const Json& arguments) -> Json {
                               reached.push_back(arguments.dump());
                               return acts::ok("Opened.");
                           }};

    EXPECT_EQ(see_or_open(app_, executor_client(), pairing_, "1.2.3", computer_, open), acts::ok("Opened."));
    Json shown = open;
    shown["arguments"]["in_folder"] = true;
    EXPECT_EQ(see_or_open(app_, executor_client(), pairing_, "1.2.3", computer_, shown), acts::ok("Opened."));
    EXPECT_EQ(reached,
              (std::vector<std::string>{
                  R"({"workspace_file":"/workspace/q3/deck.pptx","path":"/Places/ws-1/q3/deck.pptx",)"
                  R"("workspace":"ws-1"})",
                  R"({"workspace_file":"/workspace/q3/deck.pptx","path":"/Places/ws-1/q3/deck.pptx",)"
                  R"("workspace":"ws-1","in_folder":true})"}));

    Json keynote = open;
    keynote["arguments"]["workspace_file"] = "/workspace/q3/talk.key";
    EXPECT_EQ(
        see_or_open(app_, executor_client(), pairing_, "1.2.3", computer_, keynote),
        acts::fail("Nothing was opened: It is not in the place yet. To work on it, Copy it to their computer "
                   "instead, and say its changes stay there."));
    keynote["arguments"]["in_folder"] = true;
    EXPECT_EQ(see_or_open(app_, executor_client(), pairing_, "1.2.3", computer_, keynote),
              acts::fail("Nothing was shown: It is not in the place yet."));
    EXPECT_EQ(asked.front(), "member ws-1 /workspace/q3/deck.pptx false");
}

TEST_F(Showing, APlacedFileIsOpenedOrShownAsTheOpenActWouldForItsPath) {
    // The direct open answers what the open act answers through the act table, switched off or on.
    computer_.update([&](Config& config) { config.folders = {(home_ / "Documents").string()}; });
    const fs::path placed = test_support::write_file(root_ / "Places" / "ws-1" / "deck.pptx", "deck");
    const Json cases[] = {
        {{"path", placed.string()}},
        {{"path", placed.string()}, {"in_folder", true}},
        {{"path", (home_ / "Documents" / "gone.pptx").string()}},
        {{"path", (home_ / "Documents" / "gone.pptx").string()}, {"in_folder", true}},
    };
    for (const bool enabled : {false, true}) {
        computer_.update([&](Config& config) { config.enabled = enabled; });
        for (const Json& arguments : cases)
            EXPECT_EQ(open_placed(computer_, arguments),
                      agent::perform(computer_, {{"name", "ComputerOpen"}, {"arguments", arguments}}))
                << arguments.dump() << " " << enabled;
    }
}

}  // namespace
}  // namespace computer::workspace
