#include "shell/acl.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace acl {
namespace {

TEST(Glob, MatchesStarsAndSingleCharactersWhole) {
    struct Case {
        std::string_view pattern, text;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"main", "", false},
        {"*", "", true},
        {"*", "anything", true},
        {"m*n", "main", true},
        {"m*n", "mains", false},
        {"?ain", "main", true},
        {"?ain", "ain", false},
        {"*-*", "a-b-c", true},
        {"a*b*c", "abbc", true},
        {"a*b*c", "acb", false},
        {"allow-*", "deny-x", false},
        {"**", "x", true},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glob(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(OriginPattern, ReadsTheSchemeHostPortAndPath) {
    EXPECT_EQ(origin_pattern("https://Web.Test/*"), (Origin{false, "https", "web.test", 443, "/*"}));
    EXPECT_EQ(origin_pattern("https://web.test"), (Origin{false, "https", "web.test", 443, "*"}));
    EXPECT_EQ(origin_pattern("https://web.test/"), (Origin{false, "https", "web.test", 443, "*"}));
    EXPECT_EQ(origin_pattern("http://web.test:8080/app/*"),
              (Origin{false, "http", "web.test", 8080, "/app/*"}));
    for (const std::string_view bad : {"web.test/*", "https://web.test/?a", "https://web.test/#a",
                                       "mailto:a@b.c", "https://web.test:99999/*"})
        EXPECT_FALSE(origin_pattern(bad)) << bad;
}

// A manifest of the program's own with two commands, and a framework module's.
Manifests small() {
    const std::string_view own[] = {"do_this", "do_that"};
    const std::string_view module[] = {"ask"};
    return {{std::string{kAppManifest}, manifest_of(own)}, {"tool", manifest_of(module, "tool")}};
}

TEST(Resolve, GivesOneEntryPerOriginAndRefusesAPermissionNoManifestHas) {
    const Grant grant{.name = "g",
                      .windows = {"w*"},
                      .local = true,
                      .remotes = {"https://web.test/*"},
                      .permissions = {"allow-*", "tool:allow-ask", "deny-do-that"},
                      .except = {"allow-do-that"}};
    const auto table = resolve(small(), {grant});
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(table->app_manifest);
    ASSERT_EQ(table->allowed.size(), 2u);
    EXPECT_EQ(table->allowed.at("do_this").size(), 2u);
    EXPECT_TRUE(table->allowed.at("do_this")[0].origin.local);
    EXPECT_EQ(table->allowed.at("plugin:tool|ask").size(), 2u);
    EXPECT_EQ(table->denied.at("do_that").size(), 2u);

    for (const std::string_view unknown : {"tool:allow-nothing", "nowhere:allow-ask", "allow-nothing*"}) {
        const auto refused = resolve(small(), {Grant{.permissions = {std::string{unknown}}}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), fmt::format("no manifest has the permission {}", unknown));
    }
    EXPECT_FALSE(resolve(small(), {Grant{.remotes = {"web.test"}, .permissions = {"allow-*"}}}));
}

TEST(Decide, KeepsLocalAndRemoteApartAndHonoursADenial) {
    const Grant local{.windows = {"w"}, .local = true, .permissions = {"allow-do-this"}};
    const Grant remote{.windows = {"w"}, .remotes = {"https://web.test/*"}, .permissions = {"allow-do-that"}};
    const Grant denial{
        .windows = {"nobody"}, .remotes = {"https://web.test/*"}, .permissions = {"deny-do-this"}};
    const auto table = resolve(small(), {local, remote, denial});
    ASSERT_TRUE(table) << table.error();
    const std::string_view start = "wenlox-page://localhost/index.html";
    EXPECT_EQ(decide(*table, "do_this", {"w", "w", start}), std::nullopt);
    EXPECT_EQ(decide(*table, "do_that", {"w", "w", start}), "Command do_that not allowed by ACL");
    EXPECT_EQ(decide(*table, "do_that", {"w", "w", "https://web.test/page"}), std::nullopt);
    // A denial holds for its origin whatever the window's label.
    EXPECT_EQ(decide(*table, "do_this", {"w", "w", "https://web.test/"}),
              "Command do_this not allowed by ACL");
}

TEST(Decide, LeavesTheProgramsCommandsUncheckedOnlyWithoutAManifestOfItsOwn) {
    Manifests framework_only = small();
    framework_only.erase(std::string{kAppManifest});
    const auto table = resolve(framework_only, {});
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->app_manifest);
    EXPECT_EQ(decide(*table, "do_this", {"w", "w", "https://web.test/"}), std::nullopt);
    EXPECT_EQ(decide(*table, "plugin:tool|ask", {"w", "w", "https://web.test/"}),
              "Command plugin:tool|ask not allowed by ACL");
}

}  // namespace
}  // namespace acl
