#include "computer/code/folders.hpp"

#include <gtest/gtest.h>

#include <future>

#include "computer/code/commands.hpp"
#include "support/coding.hpp"
#include "support/fake_app.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::FakeApp;

TEST(Allowed, ComparesWholeFoldersComponentByComponent) {
    const std::vector<std::string> list = {"/Users/member/Code/app", "/Users/member/site/"};
    const struct {
        std::string folder;
        bool allowed;
    } cases[] = {
        {"/Users/member/Code/app", true},
        {"/Users/member/Code/app/", true},
        {"/Users/member/Code/./app", true},
        {"/Users/member//Code/app", true},
        {"/Users/member/site", true},
        {"/Users/member/Code/app/src", false},  // inside an allowed folder
        {"/Users/member/Code", false},
        {"/Users/member/Code/ap", false},
        {"~/Code/app", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed(list, c.folder), c.allowed) << c.folder;
    EXPECT_FALSE(allowed({}, "/Users/member/Code/app"));
}

TEST(FromFolder, WritesAFileFromTheFirstFolderItLiesIn) {
    test_support::ScopedEnv home{"HOME", "/Users/member"};
    const std::vector<std::string> folders = {"/Users/member/Code/app", "/Users/member/Code"};
    const struct {
        std::string path;
        std::string written;
    } cases[] = {
        {"/Users/member/Code/app/src/main.rs", "src/main.rs"},
        {"/Users/member/Code/app//README.md", "README.md"},
        {"/Users/member/Code/lib/x.rs", "lib/x.rs"},  // in the second folder only
        {"/Users/member/Code/app", "~/Code/app"},     // the folder itself
        {"/Users/member/Code", "~/Code"},
        {"/Users/member/Other/x.txt", "~/Other/x.txt"},
        {"/opt/x.txt", "/opt/x.txt"},
        {"src/relative.rs", "src/relative.rs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(from_folder(c.path, folders), c.written) << c.path;
}

TEST(Forget, DropsTheFolderAsStoredOrInTildeForm) {
    test_support::ScopedEnv home{"HOME", "/Users/member"};
    std::vector<std::string> list = {"/Users/member/Code/app", "/Users/member/Code/app/src", "~/Code/app",
                                     "/Users/member/Code/app/", "/Users/member/Code/app2"};
    forget(list, "~/Code/app");
    EXPECT_EQ(list, (std::vector<std::string>{"/Users/member/Code/app/src", "/Users/member/Code/app2"}));
    forget(list, "/Users/member/Code/app2/");  // neither as stored nor in ~/ form
    EXPECT_EQ(list.size(), 2u);
}

class Folders : public ::testing::Test {
protected:
    test_support::CodingMac mac;
    fs::path app_folder = mac.folder("Code/app");
    std::string app = app_folder.string();

    void let_in(bool full) {
        mac.computer.update([&](Config& config) {
            config.coding = {app};
            if (full) config.coding_full = {app};
        });
    }
};

TEST_F(Folders, AsksOnceAndKeepsAYes) {
    FakeApp member{FakeApp::Answer::yes};
    EXPECT_TRUE(allow(member, mac.computer, app_folder, mac.clock));
    EXPECT_TRUE(allow(member, mac.computer, app_folder / "", mac.clock));
    ASSERT_EQ(member.questions().size(), 1u);
    const auto asked = member.questions()[0];
    EXPECT_EQ(asked.title, "Let your wenlox agents hand work to Claude Code in app?");
    EXPECT_EQ(
        asked.message,
        "It works there as your Claude Code allows, on your Claude account. You are asked once for this "
        "folder; if you don't answer, nothing is handed over.");
    EXPECT_EQ(asked.yes, "Allow");
    EXPECT_EQ(asked.no, "Don't allow");
    EXPECT_EQ(mac.computer.snapshot().coding, std::vector<std::string>{app});
    EXPECT_EQ(load_config(mac.computer.path()).coding, std::vector<std::string>{app});
}

TEST_F(Folders, ANoOrNoAnswerInTimeKeepsNothing) {
    for (auto answer : {FakeApp::Answer::no, FakeApp::Answer::never}) {
        FakeApp member{answer};
        auto allowed_there = std::async(std::launch::async,
                                        [&] { return allow(member, mac.computer, app_folder, mac.clock); });
        ASSERT_TRUE(member.await_questions(1));
        if (answer == FakeApp::Answer::never) {
            ASSERT_TRUE(mac.clock.await_waiting(1));
            mac.clock.advance(kQuestionLimit - 1s);
            EXPECT_EQ(allowed_there.wait_for(50ms), std::future_status::timeout);
            mac.clock.advance(1s);
        }
        EXPECT_FALSE(allowed_there.get());
        EXPECT_TRUE(mac.computer.snapshot().coding.empty());
    }
    EXPECT_EQ(
        declined(app_folder),
        "The member did not let Claude Code work in app for wenlox, so nothing was handed over. Tell them "
        "in one line; do not try it another way.");
}

TEST_F(Folders, FullControlIsFoundAsStoredOrInTildeFormAndAskedOnce) {
    const std::string title = "Give Claude Code full control in app?";
    const std::string body =
        "When your wenlox agents hand it work there, it runs what it decides without asking you \u2014 git, "
        "installs, deleting files \u2014 and Claude's own safety check stops risky actions. Take it back any "
        "time in Settings \u2192 This computer.";
    const Json lists_given = {{"folders", {"~/Code/app"}}, {"full", {"~/Code/app"}}};
    const Json lists_not = {{"folders", {"~/Code/app"}}, {"full", Json::array()}};
    const struct {
        FakeApp::Answer answer;
        bool full_before;
        std::string folder;
        bool given;
        std::size_t questions;
    } cases[] = {
        {FakeApp::Answer::yes, false, "~/Code/app/ ", true, 1},
        {FakeApp::Answer::yes, false, " " + app + "//", true, 1},
        {FakeApp::Answer::no, false, "~/Code/app", false, 1},
        {FakeApp::Answer::no, true, "~/Code/app/ ", true, 0},
    };
    for (const auto& c : cases) {
        mac.computer.update([](Config& config) { config.coding_full.clear(); });
        let_in(c.full_before);
        FakeApp member{c.answer};
        auto answer = computer_coding_full(member, mac.computer, c.folder, true, mac.clock);
        ASSERT_TRUE(answer) << answer.error();
        Json expected = {{"given", c.given}};
        expected.update(c.given ? lists_given : lists_not);
        EXPECT_EQ(*answer, expected) << c.folder;
        ASSERT_EQ(member.questions().size(), c.questions) << c.folder;
        if (c.questions == 1) {
            EXPECT_EQ(member.questions()[0].title, title);
            EXPECT_EQ(member.questions()[0].message, body);
            EXPECT_EQ(member.questions()[0].yes, "Give full control");
            EXPECT_EQ(member.questions()[0].no, "Not now");
        }
        EXPECT_EQ(load_config(mac.computer.path()).coding_full,
                  c.given ? std::vector<std::string>{app} : std::vector<std::string>{});
    }
}

TEST_F(Folders, FullControlForAFolderNeverLetInFailsWithoutAQuestion) {
    FakeApp member{FakeApp::Answer::yes};
    for (const std::string folder : {"~/Code/app", "~/Code", ""}) {
        auto answer = computer_coding_full(member, mac.computer, folder, true, mac.clock);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(),
                  "A coding agent was never let into that folder; it is let in the first time work is handed "
                  "over there.");
        let_in(false);
    }
    EXPECT_TRUE(member.questions().empty());
    EXPECT_TRUE(mac.computer.snapshot().coding_full.empty());
}

TEST_F(Folders, TakingFullControlBackAnswersTheListsLeft) {
    let_in(true);
    FakeApp member{FakeApp::Answer::yes};
    auto answer = computer_coding_full(member, mac.computer, "~/Code/app/", false, mac.clock);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json{{"given", false}, {"folders", {"~/Code/app"}}, {"full", Json::array()}}));
    EXPECT_TRUE(member.questions().empty());
}

TEST_F(Folders, TheCodingCommandTellsTheAgentAndTheLists) {
    let_in(true);
    EXPECT_EQ(computer_coding(mac.computer, mac.finder),
              (Json{{"agent", nullptr}, {"folders", {"~/Code/app"}}, {"full", {"~/Code/app"}}}));
    mac.place_claude({{"STAND_IN_VERSION", "2.3.4 (Claude Code)"}});
    EXPECT_EQ(computer_coding(mac.computer, mac.finder),
              (Json{{"agent", {{"name", "Claude Code"}, {"version", "2.3.4"}, {"outdated", false}}},
                    {"folders", {"~/Code/app"}},
                    {"full", {"~/Code/app"}}}));
}

}  // namespace
}  // namespace computer::code
