#include "base/tools.hpp"

#include <gtest/gtest.h>

#include "base/executable.hpp"

namespace base::tools {
namespace {

TEST(Tools, KnowsOnlyTheProgramsThatAreTheSameOnBothSystems) {
    const std::pair<const char*, const char*> cases[] = {
        {"tar", "/usr/bin/tar"},
        {"lp", "/usr/bin/lp"},
        {"lpstat", "/usr/bin/lpstat"},
        {"kill", "/bin/kill"},
        {"claude-local", "/usr/local/bin/claude"},
        {"fusermount3", "/usr/bin/fusermount3"},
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

TEST(Tools, FindsTheProgramsCompanionsBesideItsExecutable) {
    const auto here = base::executable();
    ASSERT_TRUE(here.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*here, "/proc/self/exe"));
    EXPECT_EQ(tools::path("wenlox-finder"), here->parent_path() / "wenlox-finder");

    base::Replaced moved{
        base::executable, [] {
            return std::optional<std::filesystem::path>{"/Applications/wenlox.app/Contents/MacOS/wenlox"};
        }};
    for (const char* name : {"wenlox-finder", "wenlox-files", "wenlox-key", "wenlox-share", "wenlox-media-worker"})
        EXPECT_EQ(tools::path(name), std::filesystem::path{"/Applications/wenlox.app/Contents/MacOS"} / name);
    base::Replaced lost{base::executable, [] { return std::optional<std::filesystem::path>{}; }};
    EXPECT_EQ(tools::path("wenlox-finder"), "");
}

}  // namespace
}  // namespace base::tools
