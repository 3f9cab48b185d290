#include "computer/files/mac.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/file_details.hpp"
#include "support/fake_file_details.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using computer::files::mac::Cloud;
using computer::files::mac::clouds;
using test_support::TempDir;
using test_support::write_file;

class Clouds : public testing::Test {
protected:
    Clouds() {
        for (const char* folder :
             {"Desktop", "Library/CloudStorage/GoogleDrive-a@example.com", "Library/CloudStorage/Dropbox",
              "Library/CloudStorage/.Trash", "Library/Mobile Documents/com~apple~CloudDocs/Documents",
              "Library/Mobile Documents/iCloud~com~example~Notes/Documents",
              "Library/Mobile Documents/iCloud~com~other~Tool/Caches",
              "Library/Mobile Documents/.iCloud~com~hidden~App/Documents",
              "Library/Mobile Documents/Plain/Documents"})
            fs::create_directories(home_ / folder);
        write_file(home_ / "Library/CloudStorage/notes.txt", "x");
    }

    fs::path at(std::string_view rest) const { return home_ / rest; }

    TempDir temp_;
    const fs::path home_ = fs::canonical(temp_.path());
};

TEST_F(Clouds, OfTheHomeFolderAreICloudDriveThenTheProvidersInPathOrder) {
    const std::vector<Cloud> expected{
        {"iCloud Drive", at("Library/Mobile Documents/com~apple~CloudDocs")},
        {"Dropbox", at("Library/CloudStorage/Dropbox")},
        {"GoogleDrive-a@example.com", at("Library/CloudStorage/GoogleDrive-a@example.com")},
    };
    EXPECT_EQ(clouds(home_, home_), expected);
    EXPECT_EQ(clouds(home_, home_.string() + "/"), expected);  // the same folder, written another way
    EXPECT_EQ(clouds(home_, at("Desktop")), std::vector<Cloud>{});

    fs::remove_all(at("Library/Mobile Documents/com~apple~CloudDocs"));
    EXPECT_EQ(clouds(home_, home_), std::vector<Cloud>(expected.begin() + 1, expected.end()));
}

TEST_F(Clouds, OfICloudDriveAreTheAppsDocumentsFolders) {
    const fs::path drive = at("Library/Mobile Documents/com~apple~CloudDocs");
    const std::vector<Cloud> named_by_container{
        {"Plain", at("Library/Mobile Documents/Plain/Documents")},
        {"Notes", at("Library/Mobile Documents/iCloud~com~example~Notes/Documents")},
    };
    EXPECT_EQ(clouds(home_, drive), named_by_container);
}

TEST_F(Clouds, TakeTheNameFinderShows) {
    test_support::Faked<mac::FileDetails, test_support::FakeFileDetails> finder;
    finder->shown = [](const fs::path& path) -> std::optional<std::string> {
        if (path.filename() == "Documents") return "Notizen";
        return std::nullopt;
    };
    const auto found = clouds(home_, at("Library/Mobile Documents/com~apple~CloudDocs"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].name, "Notizen");
}

TEST(IndexHits, EachPathIsFoundByItsNameOrItsWords) {
    using computer::files::mac::Hit;
    using computer::files::mac::index_hits;
    using computer::files::mac::Matched;
    const std::vector<std::string> paths{"/home/a/Documents/Q3 report.pdf", "", "/home/a/Documents/notes.txt",
                                         "/home/a/Reports/x.txt", "/home/a/ report "};
    EXPECT_EQ(index_hits(paths, "report", 100),
              (std::vector<Hit>{{"/home/a/Documents/Q3 report.pdf", Matched::name},
                                {"/home/a/Documents/notes.txt", Matched::words},
                                {"/home/a/Reports/x.txt", Matched::words},  // only the last component counts
                                {"/home/a/ report ", Matched::name}}));     // a path is taken as it stands
    EXPECT_EQ(index_hits({"/home/a/ÜBERSICHT.txt"}, "übersicht", 100),
              (std::vector<Hit>{{"/home/a/ÜBERSICHT.txt", Matched::name}}));

    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i)
        many.push_back("/home/a/f" + std::to_string(i));
    const auto hits = index_hits(many, "f", 100);
    ASSERT_EQ(hits.size(), 100u);
    EXPECT_EQ(hits.back().path, "/home/a/f99");
    EXPECT_EQ(index_hits({}, "f", 100), std::vector<Hit>{});
}

}  // namespace
