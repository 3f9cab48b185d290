#include "base/tools.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Tools, KnowsOnlyTheProgramsThatAreTheSameOnBothSystems) {
    const std::pair<const char*, const char*> cases[] = {
        {"tar", "/usr/bin/tar"},
        {"lp", "/usr/bin/lp"},
        {"lpstat", "/usr/bin/lpstat"},
        {"kill", "/bin/kill"},
        {"claude-local", "/usr/local/bin/claude"},
        // The Mac's own, even where Linux has a program of the same name.
        {"scutil", ""},
        {"osascript", ""},
        {"open", ""},
        {"mdfind", ""},
        {"sw_vers", ""},
        {"claude-homebrew", ""},
        {"brew", ""},
        {"brew-local", ""},
        // Nobody's.
        {"no-such-program", ""},
        {"", ""},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(tools::path(name), path) << name;
}

TEST(Tools, PointedEntriesComeBackWhenThePointingEnds) {
    {
        tools::Pointed outer{"scutil", "/stand-ins/first"};
        EXPECT_EQ(tools::path("scutil"), "/stand-ins/first");
        {
            tools::Pointed inner{"scutil", "/stand-ins/second"};
            tools::Pointed tar{"tar", "/stand-ins/tar"};
            EXPECT_EQ(tools::path("scutil"), "/stand-ins/second");
            EXPECT_EQ(tools::path("tar"), "/stand-ins/tar");
        }
        EXPECT_EQ(tools::path("scutil"), "/stand-ins/first");
        EXPECT_EQ(tools::path("tar"), "/usr/bin/tar");
    }
    EXPECT_EQ(tools::path("scutil"), "");
}

}  // namespace
