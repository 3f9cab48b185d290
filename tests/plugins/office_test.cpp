#include "plugins/office.hpp"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "plugins/mac.hpp"
#include "support/stand_ins.hpp"

namespace plugins {
namespace {

namespace fs = std::filesystem;

// 2026-01-01 00:00:00 UTC.
constexpr std::uint64_t k2026 = 1767225600;

TEST(OfficeVersion, KeepsMajorAndMinorAndStampsTheDaysAndSecondSince2026) {
    const struct {
        std::string text;
        std::uint64_t now;
        std::string stamped;
    } cases[] = {
        {"<a><Version>1.4.0.0</Version></a>", k2026 + 2 * 86400 + 3605,
         "<a><Version>1.4.2.3605</Version></a>"},
        {"<Version> 2 </Version>", k2026 + 86400 + 7, "<Version>2.0.1.7</Version>"},
        {"<Version>x.y</Version>", k2026 + 3 * 86400 + 10, "<Version>0.0.3.10</Version>"},
        {"<Version>1.2.3.4</Version>", k2026 - 1, "<Version>1.2.0.0</Version>"},
        {"<Version>1.2.3.4</Version>", 0, "<Version>1.2.0.0</Version>"},
        {"<Version>+3.07.9.9.9</Version>", k2026, "<Version>3.7.0.0</Version>"},
        {"<Version>4294967296.4294967295</Version>", k2026, "<Version>0.4294967295.0.0</Version>"},
        {"<Version>-1.+</Version>", k2026, "<Version>0.0.0.0</Version>"},
        // Only the first element counts, and its closing tag is the first after it.
        {"</Version><Version>5.6</Version><Version>7.8</Version>", k2026 + 1,
         "</Version><Version>5.6.0.1</Version><Version>7.8</Version>"},
        {"<OfficeApp/>", k2026, "<OfficeApp/>"},
        {"<Version>1.0.0.0", k2026, "<Version>1.0.0.0"},
        {"</Version><Version>1.0.0.0", k2026, "</Version><Version>1.0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versioned(c.text, c.now), c.stamped) << c.text;
}

TEST(OfficePairing, EndsEveryPaneAddressWithTheCodeInPlaceOfItsFragment) {
    const std::string pane = task_pane();
    const struct {
        std::string text;
        std::string paired;
    } cases[] = {
        {"<S DefaultValue=\"" + pane + "#old\"/>", "<S DefaultValue=\"" + pane + "#pair=a.b\"/>"},
        {"<A>" + pane + "</A><B v='" + pane + "#x#y'/>",
         "<A>" + pane + "#pair=a.b</A><B v='" + pane + "#pair=a.b'/>"},
        {pane + "?lang=en more", pane + "?lang=en#pair=a.b more"},
        {pane + "?a=1#old\u3000rest", pane + "?a=1#pair=a.b\u3000rest"},
        {"<x>" + pane + ">", "<x>" + pane + "#pair=a.b>"},
        {pane, pane + "#pair=a.b"},
        {"<OfficeApp/>", "<OfficeApp/>"},
        // Another origin's pane is not this add-in's.
        {"https://elsewhere.example/office/taskpane.html", "https://elsewhere.example/office/taskpane.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paired_manifest(c.text, "a.b"), c.paired) << c.text;
}

TEST(OfficePaths, LieInEachAppsContainerUnderTheHomeFolder) {
    EXPECT_EQ(container("/Users/ann", "com.microsoft.Word"),
              "/Users/ann/Library/Containers/com.microsoft.Word");
    EXPECT_EQ(wef_folder("/Users/ann", "com.microsoft.Powerpoint"),
              "/Users/ann/Library/Containers/com.microsoft.Powerpoint/Data/Documents/wef");
}

class OfficeLaying : public ::testing::Test {
protected:
    fs::path manifest_of(std::string_view bundle) const { return wef_folder(home(), bundle) / kManifest; }
    const fs::path& home() const { return temp.path(); }

    test_support::TempDir temp;
    const Manifests manifests{{"Word", "<w/>"}, {"Excel", "<e/>"}, {"PowerPoint", "<p/>"}};
};

TEST_F(OfficeLaying, WritesWhereAnAppIsAndNothingWhereItIsNot) {
    fs::create_directories(container(home(), "com.microsoft.Word"));
    EXPECT_EQ(mac::office_laid(home()), std::vector<std::string>{});

    const Laying expected{{"Word", {.kind = Laid::Kind::laid, .path = manifest_of("com.microsoft.Word")}},
                          {"Excel", {.kind = Laid::Kind::missing}},
                          {"PowerPoint", {.kind = Laid::Kind::missing}}};
    EXPECT_EQ(lay_office(kOffice, manifests, home(), into_container), expected);
    EXPECT_EQ(test_support::read_file(manifest_of("com.microsoft.Word")), "<w/>");
    EXPECT_EQ(fs::status(manifest_of("com.microsoft.Word")).permissions(), fs::perms(0600));
    EXPECT_EQ(test_support::names_in(home() / "Library" / "Containers"),
              std::vector<std::string>{"com.microsoft.Word"});
    EXPECT_EQ(mac::office_laid(home()), std::vector<std::string>{"Word"});

    // Laid again every time, and the member's alone also over a file others could read.
    fs::permissions(manifest_of("com.microsoft.Word"), fs::perms(0644));
    const Manifests newer{{"Word", "<w2/>"}, {"Excel", "<e/>"}, {"PowerPoint", "<p/>"}};
    EXPECT_EQ(lay_office(kOffice, newer, home(), into_container), expected);
    EXPECT_EQ(test_support::read_file(manifest_of("com.microsoft.Word")), "<w2/>");
    EXPECT_EQ(fs::status(manifest_of("com.microsoft.Word")).permissions(), fs::perms(0600));
}

TEST_F(OfficeLaying, TellsARefusalByMacOSFromAnyOtherFailureAndGoesOnWithTheNextApp) {
    for (const auto& app : kOffice)
        fs::create_directories(container(home(), app.bundle));
    // Excel's add-in folder cannot be made: its Data is a file.
    test_support::write_file(container(home(), "com.microsoft.Excel") / "Data", "");
    const Writer writer = [](const fs::path& path, std::string_view bytes) -> std::expected<void, int> {
        if (bytes == "<w/>") return std::unexpected(EPERM);
        return into_container(path, bytes);
    };
    const Laying expected{
        {"Word",
         {.kind = Laid::Kind::refused,
          .why = "This computer did not let wenlox write into Word's data: the system refused the write."}},
        {"Excel", {.kind = Laid::Kind::failed, .why = base::error_text(ENOTDIR)}},
        {"PowerPoint", {.kind = Laid::Kind::laid, .path = manifest_of("com.microsoft.Powerpoint")}}};
    EXPECT_EQ(lay_office(kOffice, manifests, home(), writer), expected);
    EXPECT_EQ(mac::office_laid(home()), std::vector<std::string>{"PowerPoint"});
}

TEST_F(OfficeLaying, CountsOnlyARegularManifestFileAsLaid) {
    fs::create_directories(manifest_of("com.microsoft.Word"));
    test_support::write_file(manifest_of("com.microsoft.Excel"), "");
    fs::create_directories(wef_folder(home(), "com.microsoft.Powerpoint"));
    fs::create_symlink(manifest_of("com.microsoft.Excel"), manifest_of("com.microsoft.Powerpoint"));
    EXPECT_EQ(mac::office_laid(home()), (std::vector<std::string>{"Excel", "PowerPoint"}));
    EXPECT_EQ(mac::office_laid(home() / "nobody"), std::vector<std::string>{});
}

}  // namespace
}  // namespace plugins
