#include "shell/paths.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/executable.hpp"
#include "base/hook.hpp"
#include "support/stand_ins.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;

TEST(AppFolders, FollowTheXdgVariablesElseTheHomeFolder) {
    const struct {
        std::optional<std::string> home;
        std::optional<std::string> xdg;  // the same value for the three variables
        std::optional<fs::path> config, data;
        fs::path cache;
    } cases[] = {
        {"/home/m", std::nullopt, "/home/m/.config/id", "/home/m/.local/share/id", "/home/m/.cache/id"},
        {"/home/m", "/x", "/x/id", "/x/id", "/x/id"},
        {"/home/m", "relative", "/home/m/.config/id", "/home/m/.local/share/id", "/home/m/.cache/id"},
        {std::nullopt, "/x", "/x/id", "/x/id", "/x/id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("no XDG variables"));
        ScopedEnv home{"HOME", c.home};
        ScopedEnv config{"XDG_CONFIG_HOME", c.xdg};
        ScopedEnv data{"XDG_DATA_HOME", c.xdg};
        ScopedEnv cache{"XDG_CACHE_HOME", c.xdg};
        EXPECT_EQ(config_folder("id"), c.config);
        EXPECT_EQ(data_folder("id"), c.data);
        EXPECT_EQ(cache_folder("id"), c.cache);
    }
}

TEST(Resources, LieBesideTheProgramAndNeverOutsideTheirFolder) {
    test_support::TempDir dir;
    base::Replaced executable{base::executable,
                              [&]() -> std::optional<fs::path> { return dir.path() / "wenlox"; }};
    EXPECT_EQ(resource_folder(), dir.path() / "resources");
    test_support::write_file(dir.path() / "resources" / "hands" / "office" / "manifest.xml", "<x/>");
    test_support::write_file(dir.path() / "secret", "");

    EXPECT_EQ(resource("hands/office/manifest.xml"), dir.path() / "resources/hands/office/manifest.xml");
    EXPECT_EQ(resource("hands/figma/code.js").error(), "the resource hands/figma/code.js is not there");
    EXPECT_EQ(resource("../secret").error(), "the resource path ../secret leaves the resources");
    EXPECT_EQ(resource("hands/../../secret").error(),
              "the resource path hands/../../secret leaves the resources");
    EXPECT_EQ(resource(dir.path() / "secret").error(),
              "the resource path " + (dir.path() / "secret").string() + " leaves the resources");

    base::Replaced nowhere{base::executable, []() -> std::optional<fs::path> { return std::nullopt; }};
    EXPECT_EQ(resource_folder(), std::nullopt);
    EXPECT_FALSE(resource("hands/office/manifest.xml"));
}

}  // namespace
}  // namespace shell
