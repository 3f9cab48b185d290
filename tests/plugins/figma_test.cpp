#include "plugins/figma.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support/file_size_limit.hpp"
#include "support/hands.hpp"
#include "support/stand_ins.hpp"

namespace plugins {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Kind = Registration::Kind;
using Followed = std::expected<std::optional<std::vector<std::string>>, std::string>;

ino_t inode_of(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(FigmaPage, TakesThePairingWhereverThePlaceholderStands) {
    const struct {
        std::string page;
        std::string paired;
        bool took;
    } cases[] = {
        {"<script>window.WENLOX_PAIR = \"\";</script>", "<script>window.WENLOX_PAIR = \"a.b\";</script>",
         true},
        {"window.WENLOX_PAIR = \"\"; x window.WENLOX_PAIR = \"\";",
         "window.WENLOX_PAIR = \"a.b\"; x window.WENLOX_PAIR = \"a.b\";", true},
        {"<p>no place</p>", "<p>no place</p>", false},
        {"window.WENLOX_PAIR = \"\"; \xff", "window.WENLOX_PAIR = \"\"; \xff", false},
        {"window.WENLOX_PAIR = '';", "window.WENLOX_PAIR = '';", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paired_ui(c.page, "a.b"), std::pair(c.paired, c.took)) << c.page;
}

// The folder the plugin is laid in, as the entries name it.
constexpr std::string_view kFolder = "/d/hands/figma";

// The three entries a registration writes, numbered from n.
std::string fresh(std::int64_t n, std::string_view folder = kFolder) {
    return fmt::format(
        R"({{"id":{0},"manifestPath":"{3}/manifest.json","lastKnownName":"wenlox",)"
        R"("lastKnownPluginId":"wenlox-figma-plugin","fileMetadata":{{"type":"manifest","codeFileId":{1},)"
        R"("uiFileIds":[{2}]}}}},{{"id":{1},"manifestPath":"{3}/code.js","fileMetadata":{{"type":"code",)"
        R"("manifestFileId":{0}}}}},{{"id":{2},"manifestPath":"{3}/ui.html","fileMetadata":{{"type":"ui",)"
        R"("manifestFileId":{0}}}}})",
        n, n + 1, n + 2, folder);
}

// Another plugin's manifest entry.
std::string other(std::int64_t id) {
    return fmt::format(
        R"({{"id":{},"manifestPath":"/o/manifest.json","fileMetadata":{{"type":"manifest"}}}})", id);
}

TEST(FigmaSettings, TakeThePluginInEveryOtherEntryAndKeyKeptInPlace) {
    const std::string own_elsewhere =
        R"({"id":4,"manifestPath":"/old/manifest.json","lastKnownPluginId":"wenlox-figma-plugin",)"
        R"("fileMetadata":{"type":"manifest","codeFileId":5,"uiFileIds":[6]}},)"
        R"({"id":5,"manifestPath":"/old/code.js","fileMetadata":{"type":"code","manifestFileId":4}},)"
        R"({"id":6,"manifestPath":"/old/ui.html","fileMetadata":{"type":"ui","manifestFileId":4}})";
    const std::string listed_here = fresh(3);
    const std::string no_ui =
        R"({"id":3,"manifestPath":"/d/hands/figma/manifest.json/","fileMetadata":{"type":"manifest"}})";
    const std::string empty_ui =
        R"({"id":3,"manifestPath":"/d/hands/figma//manifest.json","fileMetadata":{"type":"manifest",)"
        R"("codeFileId":4,"uiFileIds":[]}},{"id":4,"manifestPath":"/d/hands/figma/code.js","fileMetadata":)"
        R"({"type":"code","manifestFileId":3}})";
    const std::string here =
        R"(Figma's settings are not in the shape wenlox reads, so they were left as they are.)";
    const struct {
        std::string what;
        std::optional<std::string> before;
        std::vector<bool> runs;  // what each look at Figma finds, in order
        Registration outcome;
        std::optional<std::string> after;  // nothing: the file as it was
    } cases[] = {
        {"no settings file",
         std::nullopt,
         {false},
         {Kind::not_entered,
          "Figma is not on this computer, or has never been opened here, so it has no list of "
          "plugins to add to."},
         std::nullopt},
        {"no list yet",
         R"({"theme":"dark","window":{"w":1}})",
         {false, false},
         {Kind::listed},
         R"({"theme":"dark","window":{"w":1},"localFileExtensions":[)" + fresh(1) + "]}"},
        {"other plugins' entries",
         R"({"a":1,"localFileExtensions":[)" + other(5) + "," + other(9) + R"(],"z":[]})",
         {false, false},
         {Kind::listed},
         R"({"a":1,"localFileExtensions":[)" + other(5) + "," + other(9) + "," + fresh(10) + R"(],"z":[]})"},
        {"an old registration in another folder",
         R"({"localFileExtensions":[)" + other(1) + "," + own_elsewhere + "," + other(2) + "]}",
         {false, false},
         {Kind::listed},
         R"({"localFileExtensions":[)" + other(1) + "," + other(2) + "," + fresh(7) + "]}"},
        {"a manifest here without its code and ui",
         R"({"localFileExtensions":[)" + no_ui + "]}",
         {false, false},
         {Kind::listed},
         R"({"localFileExtensions":[)" + fresh(4) + "]}"},
        {"a manifest here with no ui",
         R"({"localFileExtensions":[)" + empty_ui + "]}",
         {false, false},
         {Kind::listed},
         R"({"localFileExtensions":[)" + fresh(5) + "]}"},
        {"already listed",
         R"({"localFileExtensions":[)" + listed_here + "]}",
         {},
         {Kind::already},
         std::nullopt},
        {"already listed, the folder written with a trailing slash",
         R"({"localFileExtensions":[)" + fresh(3, "/d/hands/figma/") + "]}",
         {},
         {Kind::already},
         std::nullopt},
        {"Figma running", R"({"localFileExtensions":[]})", {true}, {Kind::figma_open}, std::nullopt},
        {"Figma starting before the rename",
         R"({"localFileExtensions":[]})",
         {false, true},
         {Kind::figma_open},
         std::nullopt},
        {"the largest id",
         R"({"localFileExtensions":[)" + other(9223372036854775807) + "]}",
         {false},
         {Kind::not_entered, here},
         std::nullopt},
        {"an id three short of the largest",
         R"({"localFileExtensions":[)" + other(9223372036854775804) + "]}",
         {false, false},
         {Kind::listed},
         R"({"localFileExtensions":[)" + other(9223372036854775804) + "," + fresh(9223372036854775805) +
             "]}"},
        {"ids past the signed range and not whole count as none",
         R"({"localFileExtensions":[{"id":9223372036854775808},{"id":7.5},{"id":-3}]})",
         {false, false},
         {Kind::listed},
         R"({"localFileExtensions":[{"id":9223372036854775808},{"id":7.5},{"id":-3},)" + fresh(-2) + "]}"},
        {"not JSON", "{", {false}, {Kind::not_entered, here}, std::nullopt},
        {"not an object", "[]", {false}, {Kind::not_entered, here}, std::nullopt},
        {"a list of another type",
         R"({"localFileExtensions":{}})",
         {false},
         {Kind::not_entered, here},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir temp;
        const fs::path settings = temp.path() / "settings.json";
        if (c.before) {
            test_support::write_file(settings, *c.before);
            fs::permissions(settings, fs::perms(0600));
        }
        std::size_t looks = 0;
        const auto runs = [&] {
            EXPECT_LT(looks, c.runs.size()) << "Figma looked at once more than expected";
            return looks < c.runs.size() && c.runs[looks++];
        };
        EXPECT_EQ(register_figma(settings, kFolder, runs), c.outcome);
        EXPECT_EQ(looks, c.runs.size());
        if (c.before) {
            EXPECT_EQ(test_support::read_file(settings), c.after.value_or(*c.before));
            EXPECT_EQ(fs::status(settings).permissions(), fs::perms(0600));
        }
        // Nothing beside it: no temporary file is ever left.
        EXPECT_EQ(test_support::names_in(temp.path()),
                  c.before ? std::vector<std::string>{"settings.json"} : std::vector<std::string>{});
    }
}

TEST(FigmaSettings, ThatCannotBeReadOrWrittenSayWhy) {
    test_support::TempDir temp;
    const fs::path settings = temp.path() / "settings.json";
    fs::create_directories(settings);
    const auto never = [] { return false; };
    EXPECT_EQ(register_figma(settings, kFolder, never),
              (Registration{Kind::not_entered,
                            "Figma's settings could not be read (" + base::error_text(EINVAL) + ")."}));

    // A disk that fills before the new settings are written whole.
    fs::remove(settings);
    test_support::write_file(settings, "{}");
    {
        const test_support::FileSizeLimit full{2};
        EXPECT_EQ(register_figma(settings, kFolder, never),
                  (Registration{Kind::not_entered,
                                "Figma's settings could not be written (" + base::error_text(EFBIG) + ")."}));
    }
    EXPECT_EQ(test_support::read_file(settings), "{}");
}

TEST(FigmaListing, NeedsTheCodeAndEveryUiEntryOfTheManifestHere) {
    const auto parsed = [](const std::string& list) {
        return base::json::parse(list)->get<std::vector<Json>>();
    };
    EXPECT_TRUE(listed_at(parsed("[" + fresh(1) + "]"), kFolder));
    EXPECT_FALSE(listed_at(parsed("[" + fresh(1) + "]"), "/elsewhere"));
    // The ui entry points elsewhere; the first entry with an id is the one that counts.
    EXPECT_FALSE(listed_at(parsed(R"([{"id":3,"manifestPath":"/x/ui.html"},)" + fresh(1) + "]"), kFolder));
    // A second manifest entry that is whole is found after a broken one.
    EXPECT_TRUE(listed_at(
        parsed(R"([{"manifestPath":"/d/hands/figma/manifest.json","fileMetadata":{"type":"manifest"}},)" +
               fresh(1) + "]"),
        kFolder));
}

// The Figma folder of the application's data, with this copy's resources and the files laid earlier.
class FollowingFigma : public ::testing::Test {
protected:
    FollowingFigma() {
        resources.lay("hands/figma/manifest.json", "{\"name\":\"wenlox\"}");
        resources.lay("hands/figma/code.js", "figma.showUI(__html__); // 2");
        resources.lay("hands/figma/ui.html", page("2"));
    }

    static std::string page(std::string_view version, std::string_view code = "") {
        return fmt::format("<script>window.WENLOX_PAIR = \"{}\";</script><!-- {} -->", code, version);
    }
    fs::path folder() const { return *figma_dir(); }
    void lay(std::string_view code_js, std::string_view ui) {
        test_support::write_file(folder() / "manifest.json", "{\"name\":\"wenlox\"}");
        test_support::write_file(folder() / "code.js", code_js);
        test_support::write_file(folder() / "ui.html", ui);
    }
    std::string followed_at_start() {
        testing::internal::CaptureStderr();
        follow_at_start();
        return testing::internal::GetCapturedStderr();
    }

    test_support::TempDir data;
    test_support::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
    test_support::Resources resources;
};

TEST_F(FollowingFigma, LaysAgainOnlyWhatChangedThroughAHiddenSibling) {
    EXPECT_EQ(folder(), data.path() / "com.wenlox.desktop" / "hands" / "figma");
    lay("figma.showUI(__html__); // 1", page("2", "a.b"));
    const ino_t before = inode_of(folder() / "code.js");
    const ino_t ui_before = inode_of(folder() / "ui.html");

    EXPECT_EQ(followed_at_start(),
              "[plugins] the Figma plugin laid here follows this copy: code.js laid again\n");
    EXPECT_EQ(test_support::read_file(folder() / "code.js"), "figma.showUI(__html__); // 2");
    EXPECT_NE(inode_of(folder() / "code.js"), before);
    EXPECT_EQ(fs::status(folder() / "code.js").permissions(), fs::perms(0600));
    EXPECT_EQ(inode_of(folder() / "ui.html"), ui_before);
    EXPECT_EQ(test_support::names_in(folder()),
              (std::vector<std::string>{"code.js", "manifest.json", "ui.html"}));

    // Nothing changed since: nothing is said.
    EXPECT_EQ(followed_at_start(), "");
}

TEST_F(FollowingFigma, KeepsAPairedPageItsCodeAndAnUnpairedOneWithout) {
    const struct {
        std::string laid;
        std::string after;
    } cases[] = {
        {page("1", "a.b"), page("2", "a.b")},
        {page("1"), page("2")},
        // A code that breaks the form is no pairing to keep.
        {page("1", "a b.c"), page("2")},
        {"<!-- a page without the line -->", page("2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.laid);
        lay("figma.showUI(__html__); // 2", c.laid);
        EXPECT_EQ(follow_figma(folder()), Followed{std::vector<std::string>{"ui.html"}});
        EXPECT_EQ(test_support::read_file(folder() / "ui.html"), c.after);
    }
}

TEST_F(FollowingFigma, LeavesAFolderAloneWhereThePluginWasNeverLaid) {
    EXPECT_EQ(follow_figma(folder()), Followed{std::nullopt});
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(followed_at_start(), "");
}

TEST_F(FollowingFigma, SaysWhyItCouldNotFollowAndKeepsWhatItReplacedBefore) {
    lay("old", page("1"));
    resources.remove("hands/figma/ui.html");
    EXPECT_EQ(
        followed_at_start(),
        "[plugins] the Figma plugin laid here could not follow this copy: the resource hands/figma/ui.html "
        "is not there\n");
    EXPECT_EQ(test_support::read_file(folder() / "code.js"), "old");

    // A disk that fills while code.js's new copy is written (the manifest's copy fits, code.js's does not):
    // manifest.json, before it, stays replaced; ui.html, after it, is not reached.
    resources.lay("hands/figma/ui.html", page("2"));
    test_support::write_file(folder() / "manifest.json", "{}");
    {
        const test_support::FileSizeLimit full{std::string_view{"{\"name\":\"wenlox\"}"}.size()};
        EXPECT_EQ(follow_figma(folder()), Followed{std::unexpected("code.js: " + base::error_text(EFBIG))});
    }
    EXPECT_EQ(test_support::read_file(folder() / "manifest.json"), "{\"name\":\"wenlox\"}");
    EXPECT_EQ(test_support::read_file(folder() / "code.js"), "old");
    EXPECT_EQ(test_support::read_file(folder() / "ui.html"), page("1"));
}

}  // namespace
}  // namespace plugins
