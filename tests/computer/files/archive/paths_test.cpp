#include "computer/files/archive/paths.hpp"
#include "computer/files/archive.hpp"

#include <gtest/gtest.h>

#include "computer/files/archive/home.hpp"

namespace archive_test {
namespace {

using computer::files::archive::inner_name;
using computer::files::archive::split;

class Splitting : public ArchiveHome {
protected:
    Splitting() {
        zip("Downloads/a.zip", {{"x.txt", "x"}});
        zip("Downloads/A.Zip", {{"x.txt", "x"}});
        fs::create_directories(at("Downloads/folder.zip/inner"));
        zip("Downloads/folder.zip/inner/b.zip", {{"x.txt", "x"}});
    }
};

TEST_F(Splitting, CutsAtTheFirstZipFileOnThePath) {
    struct Case {
        std::string path;
        std::string archive;  // under home; empty when the path is not split
        std::string inner;
    };
    const Case cases[] = {
        {"~/Downloads/a.zip", "Downloads/a.zip", ""},
        {" ~/Downloads/a.zip/ ", "Downloads/a.zip", ""},
        {"~/Downloads/a.zip/docs//x.txt", "Downloads/a.zip", "docs/x.txt"},
        {"~/Downloads/A.Zip/docs", "Downloads/A.Zip", "docs"},
        // An archive inside an archive is only an entry of the first.
        {"~/Downloads/a.zip/b.zip/c.txt", "Downloads/a.zip", "b.zip/c.txt"},
        // A folder named like an archive is walked through like any folder.
        {"~/Downloads/folder.zip/inner/b.zip/x", "Downloads/folder.zip/inner/b.zip", "x"},
        {"~/Downloads/folder.zip/inner", "", ""},
        {"Downloads/a.zip/x", "", ""},
        {"~/Downloads/missing.zip/x", "", ""},
        {"~/Downloads/a.txt", "", ""},
    };
    for (const auto& c : cases) {
        const auto got = split(granted_, c.path);
        ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error();
        if (c.archive.empty()) {
            EXPECT_FALSE(got->has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(got->has_value()) << c.path;
        EXPECT_EQ((*got)->archive, at(c.archive)) << c.path;
        EXPECT_EQ((*got)->inner, c.inner) << c.path;
    }
}

TEST_F(Splitting, AnArchiveOutsideTheGrantedFoldersIsTheGuardsRefusal) {
    const std::vector<std::string> documents{at("Documents").string()};
    const auto got = split(documents, "~/Downloads/a.zip/x.txt");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(),
              framed("not_granted",
                     "~/Downloads/a.zip is outside the folders they granted you (~/Documents). Ask "
                     "them to add it in wenlox's Settings (This computer)."));
}

TEST(InnerName, DropsEmptyPartsAndRefusesHiddenOnes) {
    const std::string refused = framed(
        "never", "A hidden file or folder in an archive is never used, nor a path that steps out with `..`.");
    const std::pair<std::string, std::string> cases[] = {
        {"docs//a.txt", "docs/a.txt"},
        {"/docs/a.txt/", "docs/a.txt"},
        {"", ""},
        {"/", ""},
        {"docs/.git/config", refused},
        {"../x", refused},
        {"a/./b", refused},
        {"__MACOSX/a", refused},
        {"a/__MACOSX", refused},
        {"__MACOSX2/a", "__MACOSX2/a"},
    };
    for (const auto& [inner, expected] : cases) {
        const auto got = inner_name(inner);
        EXPECT_EQ(got ? *got : got.error(), expected) << inner;
    }
}

}  // namespace
}  // namespace archive_test
