#include "computer/fonts/info.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "base/proc.hpp"
#include "support/sfnt.hpp"
#include "support/stand_ins.hpp"

namespace computer::fonts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::macintosh;
using test_support::named;
using test_support::NameRecord;
using test_support::Sfnt;
using test_support::sfnt;
using test_support::windows;

std::optional<Face> info_of(const std::string& bytes) {
    return info(SliceBytes{bytes});
}

Face family_style(std::string family, std::string style = {}, std::string embedding = {}) {
    return {.family = std::move(family), .style = std::move(style), .embedding = std::move(embedding)};
}

TEST(FontInfo, ReadsTheEmbeddingPermissionFromTheLowByteOfFsType) {
    const std::pair<std::uint16_t, std::string_view> cases[] = {
        {0x0000, kInstallable}, {0x0008, kEditable},   {0x000C, kPreviewAndPrint},
        {0x0002, kRestricted},  {0x000A, kRestricted}, {0x0100, kInstallable},
    };
    for (const auto& [fs_type, embedding] : cases)
        EXPECT_EQ(info_of(sfnt(named("Mono", "", fs_type))), family_style("Mono", "", std::string(embedding)))
            << fs_type;
    EXPECT_EQ(info_of(sfnt(named("Mono", "", std::nullopt))), family_style("Mono"));
}

TEST(FontInfo, ChoosesEachNameByRankThenByOrder) {
    NameRecord odd = windows(1, "Odd");
    odd.bytes.pop_back();
    NameRecord past_end = windows(1, "Far");
    past_end.offset = 60000;

    struct Case {
        const char* what;
        std::vector<NameRecord> names;
        Face face;
    };
    const Case cases[] = {
        {"typographic after legacy",
         {windows(1, "Legacy"), windows(16, "Typographic")},
         family_style("Typographic")},
        {"typographic before legacy",
         {windows(16, "Typographic"), windows(1, "Legacy")},
         family_style("Typographic")},
        {"Windows after Macintosh", {macintosh(1, "Mac"), windows(1, "Win")}, family_style("Win")},
        {"Windows before Macintosh", {windows(1, "Win"), macintosh(1, "Mac")}, family_style("Win")},
        {"a typographic Macintosh name over a legacy Windows one",
         {windows(1, "Win"), macintosh(16, "Mac")},
         family_style("Mac")},
        {"the first of two Windows records",
         {windows(1, "English"), {.id = 1, .bytes = test_support::utf16("Deutsch"), .language = 0x407}},
         family_style("English")},
        {"Macintosh bytes as code points", {macintosh(1, "\xE9t\xE9")}, family_style("\u00e9t\u00e9")},
        {"an odd UTF-16 length skipped", {odd, macintosh(1, "Next")}, family_style("Next")},
        {"an unpaired surrogate skipped",
         {{.id = 1, .bytes = std::string("\xD8\x3D\x00\x41", 4)}, macintosh(1, "Next")},
         family_style("Next")},
        {"a string past the end skipped", {past_end, macintosh(1, "Next")}, family_style("Next")},
        {"another Macintosh encoding skipped",
         {{.id = 1, .bytes = "Japanese", .platform = 1, .encoding = 1},
          {.id = 1, .bytes = "Roman", .platform = 1, .encoding = 0}},
         family_style("Roman")},
        {"another platform skipped",
         {{.id = 1, .bytes = test_support::utf16("ISO"), .platform = 2}, macintosh(1, "Next")},
         family_style("Next")},
        {"Unicode platform",
         {{.id = 1, .bytes = test_support::utf16("Uni"), .platform = 0, .encoding = 3}},
         family_style("Uni")},
        {"white space trimmed, a blank name skipped",
         {windows(16, "\u3000 \t"), windows(1, " \u00a0Mono\n"), windows(17, " Bold ")},
         family_style("Mono", "Bold")},
        {"every fact",
         {windows(1, "Mono"), windows(2, "Regular"), windows(5, "Version 2.001;hotconv"), windows(8, "Maker"),
          windows(13, "Licence."), windows(14, "https://example.org/licence"), windows(3, "Unique id")},
         {.family = "Mono",
          .style = "Regular",
          .version = "Version 2.001;hotconv",
          .maker = "Maker",
          .licence = "Licence.",
          .licence_url = "https://example.org/licence"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(info_of(sfnt({.names = c.names})), c.face) << c.what;
}

TEST(FontInfo, WhatIsNoUsableFontGivesNothing) {
    const std::string font = sfnt(named("Mono"));
    std::string woff = font;
    woff.replace(0, 4, "wOFF");
    std::string far_directory = sfnt(named("Mono"));
    far_directory.resize(12 + 16);  // the directory names two tables; one is there

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a family of white space only", sfnt({.names = {windows(1, " \t\u2003"), windows(2, "Bold")}})},
        {"no family at all", sfnt({.names = {windows(2, "Bold")}})},
        {"no name table", sfnt({.fs_type = 0, .with_names = false})},
        {"no tables", sfnt({.fs_type = std::nullopt, .with_names = false})},
        {"65 tables", sfnt({.names = {windows(1, "Mono")}, .fs_type = 0, .more_tables = 63})},
        {"15 bytes", font.substr(0, 15)},
        {"a directory past the end", far_directory},
        {"a web font", woff},
        {"another sfnt version", sfnt({.names = {windows(1, "Mono")}, .version = "typ1"})},
        {"a collection whose first font lies past the end", test_support::collection({named("Mono")}, 4096)},
        {"nothing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(info_of(c.bytes), std::nullopt) << c.what;

    EXPECT_TRUE(info_of(sfnt({.names = {windows(1, "Mono")}, .fs_type = 0, .more_tables = 62})));
    EXPECT_EQ(info_of(sfnt({.names = {windows(1, "Outlines")}, .version = "OTTO"})),
              family_style("Outlines"));
    EXPECT_EQ(info_of(sfnt({.names = {windows(1, "Apple")}, .version = "true"})), family_style("Apple"));
}

TEST(FontInfo, ACollectionGivesItsFirstFontsFacts) {
    EXPECT_EQ(info_of(test_support::collection({named("First", "Bold", 0x0008), named("Second", "Light")})),
              family_style("First", "Bold", std::string(kEditable)));
}

TEST(FontBytes, ReadsExactlyTheRangeAskedForAndNoMoreThan64MiBFromAFile) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "sparse.ttf";
    base::Fd fd{::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    ASSERT_TRUE(fd.open());
    ASSERT_EQ(::pwrite(fd.get(), "head", 4, 0), 4);
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kMostRead + 10)), 0);
    const FileBytes bytes{fd.get()};

    EXPECT_EQ(bytes.range(1, 3), "ead");
    EXPECT_EQ(bytes.range(kMostRead + 10, 0), "");
    EXPECT_EQ(bytes.range(kMostRead + 9, 2), std::nullopt);  // a read that ends early
    EXPECT_EQ(bytes.range(0, kMostRead + 1), std::nullopt);
    EXPECT_EQ(bytes.range(UINT64_MAX, 1), std::nullopt);
    const auto most = bytes.range(10, kMostRead);
    ASSERT_TRUE(most.has_value());
    EXPECT_EQ(most->size(), kMostRead);

    const SliceBytes slice{"head"};
    EXPECT_EQ(slice.range(1, 3), "ead");
    EXPECT_EQ(slice.range(4, 0), "");
    EXPECT_EQ(slice.range(2, 3), std::nullopt);
    EXPECT_EQ(slice.range(1, UINT64_MAX), std::nullopt);
    EXPECT_EQ(slice.range(UINT64_MAX, 2), std::nullopt);
}

// The first family and the first style fontconfig reports for the file.
std::pair<std::string, std::string> fontconfig_names(const fs::path& file) {
    const auto run = base::proc::run({.program = "/usr/bin/fc-query",
                                      .args = {"--format", "%{family[0]}\n%{style[0]}\n", file.string()},
                                      .limit = 60s});
    EXPECT_TRUE(run.ok()) << run.why << run.err;
    const auto cut = run.out.find('\n');
    return {run.out.substr(0, cut), run.out.substr(cut + 1, run.out.find('\n', cut + 1) - cut - 1)};
}

TEST(FontInfo, NamesEveryDejaVuFontAsFontconfigDoes) {
    const fs::path folder = "/usr/share/fonts/truetype/dejavu";
    ASSERT_TRUE(fs::exists(folder / "DejaVuSans.ttf")) << "fonts-dejavu-core is not installed";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".ttf") continue;
        base::Fd fd{::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC)};
        ASSERT_TRUE(fd.open()) << entry.path();
        const auto face = info(FileBytes{fd.get()});
        ASSERT_TRUE(face.has_value()) << entry.path();
        const auto [family, style] = fontconfig_names(entry.path());
        EXPECT_EQ(face->family, family) << entry.path();
        EXPECT_EQ(face->style, style) << entry.path();
    }
}

}  // namespace
}  // namespace computer::fonts
