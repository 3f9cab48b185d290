// The names downloads are saved under: safe, bounded, and numbered before the extension while one is taken.
#include "shell/download_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

TEST(DownloadNames, ASuggestedNameBecomesAPlainFileName) {
    const struct {
        std::string suggested;
        std::string safe;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"a/b\\c.txt", "c.txt"},
        {"..", "download"},
        {"  . hidden notes.txt ", "hidden notes.txt"},
        {"bell\a and\nline.txt", "bell andline.txt"},
        {"", "download"},
        {"/", "download"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_name(c.suggested), c.safe) << c.suggested;

    // A long name keeps its extension and is cut at a character's start (here one byte into an "é").
    std::string stem(151, 'a');
    for (int i = 0; i < 30; ++i)
        stem += "\xC3\xA9";
    const std::string cut = safe_name(stem + ".pdf");
    EXPECT_EQ(cut.size(), kLongestSavedName - 1);
    EXPECT_TRUE(cut.ends_with("a\xC3\xA9.pdf") || cut.ends_with("\xC3\xA9\xC3\xA9.pdf")) << cut;
}

TEST(DownloadNames, NumbersGoBeforeTheExtension) {
    EXPECT_EQ(numbered_name("report.pdf", 0), "report.pdf");
    EXPECT_EQ(numbered_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_name("notes", 2), "notes (2)");
    EXPECT_EQ(numbered_name("archive.tar.gz", 1), "archive.tar (1).gz");
}

}  // namespace
}  // namespace shell
