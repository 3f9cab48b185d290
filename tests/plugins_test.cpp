#include "plugins.hpp"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "computer/agent/presence.hpp"
#include "plugins/mac.hpp"
#include "support/hands.hpp"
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
    EXPECT_FALSE(computer::agent::presence::figma_laid());

    const fs::path settings = mac::figma_settings(temp.path());
    fs::create_directories(settings.parent_path());
    test_support::write_file(settings,
                             R"({"localFileExtensions":[{"lastKnownPluginId":"wenlox-figma-plugin",)"
                             R"("fileMetadata":{"type":"manifest"}}]})");
    EXPECT_TRUE(computer::agent::presence::figma_laid());
}

TEST(PairingCodes, AreTwoShortPartsOfLettersDigitsDashesAndUnderscoresJoinedByOneDot) {
    const std::string most(128, 'a');
    const struct {
        std::string code;
        bool ok;
    } cases[] = {
        {"a.b", true},
        {most + "." + most, true},
        {"Ab-9_z.Q-_0", true},
        {".b", false},
        {"a.", false},
        {"a.b.c", false},
        {"a b.c", false},
        {most + "a.b", false},
        {"a." + most + "b", false},
        {"", false},
        {"ab", false},
        {"a.b\n", false},
        {"\u00e9.b", false},
        {"a\".b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pair_ok(c.code), c.ok) << c.code;
}

TEST(Resources, AreReadWholeOrSayWhyNot) {
    test_support::Resources resources;
    resources.lay("hands/office/manifest.xml", "<OfficeApp/>");
    EXPECT_EQ(resource("hands/office/manifest.xml"), "<OfficeApp/>");
    EXPECT_EQ(resource("hands/figma/code.js").error(), "the resource hands/figma/code.js is not there");
    EXPECT_EQ(resource("../secret").error(), "the resource path ../secret leaves the resources");
    // Something is there, but it is no file.
    fs::create_directories(resources.folder() / "hands/figma/ui.html");
    EXPECT_EQ(resource("hands/figma/ui.html").error(),
              (resources.folder() / "hands/figma/ui.html").string() + ": " + base::error_text(EINVAL));
}

TEST(OwnFiles, AreTheMembersAloneAlsoOverAFileThatWasReadableByOthers) {
    test_support::TempDir temp;
    const fs::path fresh = temp.path() / "a" / "b" / "wenlox.xml";
    ASSERT_TRUE(into_container(fresh, "new"));
    EXPECT_EQ(test_support::read_file(fresh), "new");
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));

    const fs::path open = test_support::write_file(temp.path() / "open.xml", "an older and longer text");
    fs::permissions(open, fs::perms(0644));
    ASSERT_TRUE(write_own(open, "short"));
    EXPECT_EQ(test_support::read_file(open), "short");
    EXPECT_EQ(fs::status(open).permissions(), fs::perms(0600));

    // write_own makes no folder; into_container stops at a folder it cannot make.
    EXPECT_EQ(write_own(temp.path() / "none" / "x", "x"), std::unexpected(ENOENT));
    EXPECT_EQ(into_container(open / "x" / "y", "x"), std::unexpected(ENOTDIR));
}

}  // namespace
}  // namespace plugins
