#include "computer/code/agents.hpp"

#include <gtest/gtest.h>

#include <map>

#include "base/tools.hpp"
#include "base/wording.hpp"
#include "computer/acts/answers.hpp"
#include "computer/programs/read.hpp"
#include "support/claude.hpp"
#include "support/stand_ins.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::place_claude;

// A home folder of its own with both fixed places under it; nothing is found outside it.
class Search : public ::testing::Test {
protected:
    test_support::TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path homebrew = dir.path() / "opt" / "claude";
    fs::path local = dir.path() / "usr" / "claude";
    test_support::ScopedEnv home_env{"HOME", home.string()};
    base::tools::Pointed homebrew_entry{"claude-homebrew", homebrew};
    base::tools::Pointed local_entry{"claude-local", local};
    base::ManualClock clock;
    Finder finder{clock, 2s};

    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(homebrew.parent_path());
        fs::create_directories(local.parent_path());
    }

    fs::path extension(std::string_view editor, std::string_view folder) {
        return home / editor / "extensions" / folder / "resources" / "native-binary" / "claude";
    }

    static std::vector<std::pair<std::string, fs::path>> listed(const std::vector<Agent>& agents) {
        std::vector<std::pair<std::string, fs::path>> list;
        for (const auto& agent : agents)
            list.emplace_back(agent.version, agent.path);
        return list;
    }
};

TEST(Found, ReadsThreeNumbersBeforeTheSuffix) {
    struct Case {
        std::string output;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"2.1.0 (Claude Code)\n", "2.1.0"},
        {"+01.2.3 (Claude Code)", "1.2.3"},
        {"  7.0.12   (Claude Code)  \r\n", "7.0.12"},
        {"warming up\nlast checked today\n1.0.0 (Claude Code)\n", "1.0.0"},
        {"1.0.0\n2.0.0 (Claude Code)\n3.0.0 (Claude Code)\n", "2.0.0"},
        {"18446744073709551615.0.0 (Claude Code)", "18446744073709551615.0.0"},
        {"18446744073709551616.0.0 (Claude Code)", std::nullopt},  // one past 64 bits
        {"1.2 (Claude Code)", std::nullopt},
        {"1.2.3.4 (Claude Code)", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3 (Claude Code) beta", std::nullopt},
        {"1.2.3-beta (Claude Code)", std::nullopt},
        {"++1.2.3 (Claude Code)", std::nullopt},
        {"-1.2.3 (Claude Code)", std::nullopt},
        {"1..3 (Claude Code)", std::nullopt},
        {"1. 2.3 (Claude Code)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto version = found(c.output);
        EXPECT_EQ(version ? std::optional{version->text()} : std::nullopt, c.version) << c.output;
    }
}

TEST_F(Search, ALinkFromOneFixedPlaceToAnotherCountsOnceUnderTheFirst) {
    place_claude(homebrew, {});
    fs::create_symlink(homebrew, local);
    fs::create_directories(home / ".local" / "bin");
    fs::create_symlink(local, home / ".local" / "bin" / "claude");

    EXPECT_EQ(listed(finder.agents_here()),
              (std::vector<std::pair<std::string, fs::path>>{{"2.1.0", homebrew}}));
}

TEST_F(Search, ListsNewestFirstAndEqualVersionsInTheOrderOfThePlaces) {
    place_claude(homebrew, {{"STAND_IN_VERSION", "1.0.0 (Claude Code)"}});
    place_claude(local, {{"STAND_IN_VERSION", "2.0.0 (Claude Code)"}});
    place_claude(home / ".local" / "bin" / "claude", {{"STAND_IN_VERSION", "2.0.0 (Claude Code)"}});
    place_claude(home / ".claude" / "local" / "claude", {{"STAND_IN_VERSION", "1.5.0 (Claude Code)"}});
    // The editors' copies come after the fixed places, each editor's sorted by path.
    place_claude(extension(".vscode", "anthropic.claude-code-2.0.0-darwin-arm64"),
                 {{"STAND_IN_VERSION", "2.0.0 (Claude Code)"}});
    place_claude(extension(".vscode", "anthropic.claude-code-1.9.0"),
                 {{"STAND_IN_VERSION", "1.9.0 (Claude Code)"}});
    place_claude(extension(".cursor", "anthropic.claude-code-3.0.0"),
                 {{"STAND_IN_VERSION", "3.0.0 (Claude Code)"}});
    place_claude(extension(".vscode", "someone.claude-code-9.0.0"),
                 {{"STAND_IN_VERSION", "9.0.0 (Claude Code)"}});
    place_claude(extension(".vscode", "anthropic.claude-code"),
                 {{"STAND_IN_VERSION", "9.0.0 (Claude Code)"}});

    const auto agents = finder.agents_here();

    EXPECT_EQ(listed(agents), (std::vector<std::pair<std::string, fs::path>>{
                                  {"3.0.0", extension(".cursor", "anthropic.claude-code-3.0.0")},
                                  {"2.0.0", local},
                                  {"2.0.0", home / ".local" / "bin" / "claude"},
                                  {"2.0.0", extension(".vscode", "anthropic.claude-code-2.0.0-darwin-arm64")},
                                  {"1.9.0", extension(".vscode", "anthropic.claude-code-1.9.0")},
                                  {"1.5.0", home / ".claude" / "local" / "claude"},
                                  {"1.0.0", homebrew},
                              }));
    ASSERT_FALSE(agents.empty());
    EXPECT_TRUE(agents[0].supports);
    for (std::size_t i = 1; i < agents.size(); ++i)
        EXPECT_FALSE(agents[i].supports) << i;
}

TEST_F(Search, DropsWhatDoesNotAnswerAVersionInTime) {
    place_claude(homebrew, {{"STAND_IN_EXIT", "1"}});  // prints a version but fails
    place_claude(local, {{"STAND_IN_HANG", "1"}});     // killed at the limit
    place_claude(home / ".local" / "bin" / "claude",
                 {{"STAND_IN_VERSION", "\xff\n1.0.0 (Claude Code)"}});  // not UTF-8: read as nothing
    fs::create_directories(home / ".claude" / "local" / "claude");      // a folder, not a file
    place_claude(extension(".vscode", "anthropic.claude-code-1"),
                 {{"STAND_IN_VERSION", "1.1.1 (Claude Code)"}});

    EXPECT_EQ(listed(finder.agents_here()), (std::vector<std::pair<std::string, fs::path>>{
                                                {"1.1.1", extension(".vscode", "anthropic.claude-code-1")}}));
}

TEST_F(Search, KeepsOnlyASupportedAnswerAndOnlyFor600Seconds) {
    place_claude(homebrew, {{"STAND_IN_VERSION", "1.0.0 (Claude Code)"}, {"STAND_IN_HELP", "--old-flags"}});
    auto first = finder.agents_here();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].supports);
    EXPECT_EQ(acts::plain(usable(first[0]).error()).code, "outdated");

    // The member updates it: the next call looks again instead of answering from a cache.
    place_claude(homebrew, {{"STAND_IN_VERSION", "1.1.0 (Claude Code)"}});
    auto second = finder.agents_here();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].version, "1.1.0");
    EXPECT_TRUE(second[0].supports);

    // A supported answer stands for 599 whole seconds, however the executables change meanwhile.
    place_claude(homebrew, {{"STAND_IN_VERSION", "1.2.0 (Claude Code)"}});
    clock.advance(599s);
    EXPECT_EQ(finder.agents_here(), second);
    clock.advance(1s);
    auto third = finder.agents_here();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].version, "1.2.0");
}

TEST_F(Search, FindsNothingWhereNothingIs) {
    base::tools::Pointed no_homebrew{"claude-homebrew", ""};
    base::tools::Pointed no_local{"claude-local", ""};
    EXPECT_TRUE(finder.agents_here().empty());
}

TEST(Candidates, WithoutAHomeFolderLookUnderTheRoot) {
    base::tools::Pointed homebrew{"claude-homebrew", ""};
    base::tools::Pointed local{"claude-local", "/usr/local/bin/claude"};
    EXPECT_EQ(candidates("/"), (std::vector<fs::path>{"/usr/local/bin/claude", "/.local/bin/claude",
                                                      "/.claude/local/claude"}));
}

TEST(Usable, RefusesAMissingOrOutdatedAgentInItsOwnWords) {
    // The Mac's, which leaves the processor to the agent, and this computer's, which names Linux and its own
    // processor in the address ProgramInstall places.
    const base::Worded install = {
        .on_mac =
            "Nothing was handed over: Claude Code is not installed on this computer. Install it: Copy its "
            "maker's download to program:claude \xe2\x80\x94 "
            "https://downloads.claude.ai/claude-code-releases/"
            "{version}/darwin-{arch}/claude, the version read at "
            "https://downloads.claude.ai/claude-code-releases/stable, the arch (arm64 or x64) in List "
            "program: "
            "\xe2\x80\x94 and the member approves. Then Open code: for its sign-in, which is theirs, and "
            "hand "
            "this over again.",
        .on_linux =
            "Nothing was handed over: Claude Code is not installed on this computer. Install it: Copy its "
            "maker's download to program:claude \xe2\x80\x94 "
            "https://downloads.claude.ai/claude-code-releases/"
            "{version}/linux-arm64/claude, the version read at "
            "https://downloads.claude.ai/claude-code-releases/stable \xe2\x80\x94 and the member approves. "
            "Then Open code: for its sign-in, which is theirs, and hand this over again."};
    EXPECT_EQ(install_text(kDownloadHost, "arm64"), install.here());
    EXPECT_NE(install_text().find("/linux-" + computer::programs::this_arch() + "/claude,"),
              std::string::npos)
        << install_text();
    EXPECT_EQ(usable(std::nullopt).error(), acts::why("no_means", install_text()));

    const Agent old{.version = "1.0.3", .path = "/usr/local/bin/claude", .supports = false};
    EXPECT_EQ(
        usable(old).error(),
        acts::why("outdated",
                  "Nothing was handed over: Claude Code 1.0.3 is older than wenlox works with \xe2\x80\x94 "
                  "the member updates it (`claude update`), and it can be handed work again. Tell them in "
                  "one line."));

    const Agent good{.version = "2.0.0", .path = "/usr/local/bin/claude", .supports = true};
    EXPECT_EQ(usable(good), good);
}

TEST(Newest, TellsTheFirstAgentOrNothing) {
    EXPECT_EQ(newest(std::vector<Agent>{}), std::nullopt);
    const std::vector<Agent> agents = {{"2.0.0", "/a/claude", false}, {"1.0.0", "/b/claude", false}};
    EXPECT_EQ(base::json::compact(*newest(agents)),
              R"({"name":"Claude Code","version":"2.0.0","outdated":true})");
}

TEST(ListedAgents, WritesPathsFromTheHomeFolder) {
    test_support::ScopedEnv home{"HOME", "/Users/member"};
    EXPECT_EQ(listed_agents({}), Json::array());
    const std::vector<Agent> agents = {{"2.0.0", "/Users/member/.local/bin/claude", true},
                                       {"1.0.0", "/usr/local/bin/claude", false}};
    EXPECT_EQ(base::json::compact(listed_agents(agents)),
              R"([{"name":"Claude Code","version":"2.0.0","path":"~/.local/bin/claude"},)"
              R"({"name":"Claude Code","version":"1.0.0","path":"/usr/local/bin/claude"}])");
}

}  // namespace
}  // namespace computer::code
