#include "base/semver.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using base::semver::read;

TEST(Semver, ReadsThreeNumbersAPreReleaseAndABuild) {
    const struct {
        std::string_view in;
        std::optional<std::string> text;  // nothing: not a version
    } cases[] = {
        {"1.4.0", "1.4.0"},
        {"0.0.0", "0.0.0"},
        {"18446744073709551615.0.1", "18446744073709551615.0.1"},
        {"+1.+2.3", "1.2.3"},  // a plus sign before a number, as the coding agent writes it
        {"2.0.0-beta.2+7f3c", "2.0.0-beta.2+7f3c"},
        {"2.0.0-rc-1", "2.0.0-rc-1"},
        {"2.0.0+build.5", "2.0.0+build.5"},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.x", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3-a..b", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"1.2.3-a_b", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
        {"++1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto version = read(c.in);
        ASSERT_EQ(version.has_value(), c.text.has_value()) << c.in;
        if (version) {
            EXPECT_EQ(version->text(), *c.text) << c.in;
        }
    }
    EXPECT_TRUE(read("1.2.3")->plain());
    EXPECT_FALSE(read("1.2.3-a")->plain());
    EXPECT_FALSE(read("1.2.3+a")->plain());
}

TEST(Semver, ComparesByPrecedence) {
    // Each strictly above the one before.
    const std::string_view ascending[] = {
        "0.9.99",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",      "1.0.1",        "1.1.0",         "1.10.0",
        "2.0.0",
    };
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        EXPECT_LT(*read(ascending[i - 1]), *read(ascending[i])) << ascending[i - 1] << " < " << ascending[i];
        EXPECT_GT(*read(ascending[i]), *read(ascending[i - 1])) << ascending[i];
    }
    // The build is not looked at; a pre-release number compares by its value.
    EXPECT_EQ(*read("1.0.0+a"), *read("1.0.0+b"));
    EXPECT_FALSE(*read("1.0.0+a") > *read("1.0.0"));
    EXPECT_EQ(*read("1.0.0-beta.02"), *read("1.0.0-beta.2"));
}

}  // namespace
