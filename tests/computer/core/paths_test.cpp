#include "computer/core/paths.hpp"

#include <gtest/gtest.h>

#include "computer/core/config.hpp"
#include "shell/paths.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

TEST(Paths, TildeWritesPathsFromTheHomeFolder) {
    test_support::ScopedEnv home_folder{"HOME", "/Users/member"};
    struct Case {
        const char* path;
        const char* shown;
    };
    const Case cases[] = {
        {"/Users/member", "~/"},
        {"/Users/member/", "~/"},
        {"/Users/member/Documents/a.txt", "~/Documents/a.txt"},
        {"/Users/member//Documents/./a.txt", "~/Documents/a.txt"},
        {"/Users/memberx/a.txt", "/Users/memberx/a.txt"},  // a prefix of the text, not of the components
        {"/Users/member/x\\y", "~/x\\y"},                  // a backslash is part of the name
        {"/Volumes/Work/a.txt", "/Volumes/Work/a.txt"},
        {"Documents/a.txt", "Documents/a.txt"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tilde(c.path), c.shown) << c.path;
}

TEST(Paths, TheHomeFolderComesFromTheSystem) {
    {
        test_support::ScopedEnv home_folder{"HOME", "/Users/member/"};
        EXPECT_EQ(home(), "/Users/member/");
        EXPECT_EQ(tilde("/Users/member/a"), "~/a");
    }
    test_support::ScopedEnv no_home{"HOME", ""};  // then the password database answers
    EXPECT_FALSE(home().empty());
}

TEST(Paths, SamePathComparesComponents) {
    EXPECT_TRUE(same_path("/a/b", "/a/b/"));
    EXPECT_TRUE(same_path("/a//b", "/a/./b"));
    EXPECT_FALSE(same_path("/a/b", "/a/b/.."));
    EXPECT_FALSE(same_path("/a/b", "a/b"));
    EXPECT_FALSE(same_path("/a/B", "/a/b"));
}

TEST(Paths, BelowGivesWhatFollowsAFolderComponentByComponent) {
    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(below("/Users/a/Library", "/Users/a/Library/Mobile Documents/x"),
              (Parts{"Mobile Documents", "x"}));
    EXPECT_EQ(below("/Users/a/Library/", "/Users/a/Library"), Parts{});
    EXPECT_EQ(below("/Users/a/Lib", "/Users/a/Library"), std::nullopt);  // a name that only begins alike
    EXPECT_EQ(below("/Users/a/Library", "/Users/a"), std::nullopt);
    EXPECT_EQ(below("", "/Users/a"), std::nullopt);
}

TEST(Paths, TheSettingsLieInTheConfigurationFolderElseInDotWenlox) {
    test_support::ScopedEnv home_folder{"HOME", "/home/member"};
    {
        test_support::ScopedEnv no_xdg{"XDG_CONFIG_HOME", std::nullopt};
        EXPECT_EQ(config_file(shell::config_folder(kIdentifier)),
                  "/home/member/.config/com.wenlox.desktop/computer.json");
    }
    {
        test_support::ScopedEnv xdg{"XDG_CONFIG_HOME", "/srv/conf"};
        EXPECT_EQ(config_file(shell::config_folder(kIdentifier)),
                  "/srv/conf/com.wenlox.desktop/computer.json");
    }
    {
        test_support::ScopedEnv relative_xdg{"XDG_CONFIG_HOME", "conf"};  // only an absolute one counts
        EXPECT_EQ(config_file(shell::config_folder(kIdentifier)),
                  "/home/member/.config/com.wenlox.desktop/computer.json");
    }
    EXPECT_EQ(config_file(std::nullopt), "/home/member/.wenlox/computer.json");
}

}  // namespace
}  // namespace computer
