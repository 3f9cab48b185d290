#include "plugins.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "computer/agent/presence.hpp"
#include "plugins/mac.hpp"
#include "support/stand_ins.hpp"

namespace plugins {
namespace {

namespace fs = std::filesystem;

TEST(FigmaSettings, LieInFigmasOwnFolderUnderTheHomeFolder) {
    EXPECT_EQ(mac::figma_settings("/Users/ann"),
              "/Users/ann/Library/Application Support/Figma/settings.json");
}

TEST(FigmaListed, TakesOnlyAManifestEntryWithThePluginsIdentifier) {
    test_support::TempDir temp;
    const fs::path settings = temp.path() / "settings.json";
    const struct {
        const char* what;
        std::string json;
        bool listed;
    } cases[] = {
        {"the manifest, pointing anywhere",
         R"({"localFileExtensions":[{"id":1,"manifestPath":"/elsewhere/manifest.json",)"
         R"("lastKnownPluginId":"wenlox-figma-plugin","fileMetadata":{"type":"manifest","codeFileId":2}}]})",
         true},
        {"another plugin's manifest",
         R"({"localFileExtensions":[{"lastKnownPluginId":"other","fileMetadata":{"type":"manifest"}}]})",
         false},
        {"the plugin's code entry only",
         R"({"localFileExtensions":[{"lastKnownPluginId":"wenlox-figma-plugin","fileMetadata":{"type":"code"}}]})",
         false},
        {"no list", R"({"windows":[]})", false},
        {"a list of another type", R"({"localFileExtensions":{"0":{}}})", false},
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) {
        test_support::write_file(settings, c.json);
        EXPECT_EQ(figma_listed(settings), c.listed) << c.what;
    }
    EXPECT_EQ(figma_list(settings), std::nullopt);
    test_support::write_file(settings, R"({"localFileExtensions":[{"id":3},7]})");
    EXPECT_EQ(figma_list(settings), (std::vector<base::Json>{{{"id", 3}}, 7}));
    EXPECT_EQ(figma_list(temp.path() / "missing.json"), std::nullopt);
    EXPECT_FALSE(figma_listed(temp.path() / "missing.json"));
}

TEST(FigmaListed, IsWhatEachPollReportsOfTheMembersFigma) {
    test_support::TempDir temp;
    test_support::ScopedEnv home{"HOME", temp.path().string()};
    EXPECT_FALSE(computer::presence::figma_laid());

    const fs::path settings = mac::figma_settings(temp.path());
    fs::create_directories(settings.parent_path());
    test_support::write_file(settings,
                             R"({"localFileExtensions":[{"lastKnownPluginId":"wenlox-figma-plugin",)"
                             R"("fileMetadata":{"type":"manifest"}}]})");
    EXPECT_TRUE(computer::presence::figma_laid());
}

}  // namespace
}  // namespace plugins
