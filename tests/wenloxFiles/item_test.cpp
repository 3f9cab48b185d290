// Items made from the service's entries: identifiers, parents, types, capabilities, sizes, dates and
// versions; the root item; the service's time stamps; numbered names.
#include "wenloxFiles/item.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "mac/installed.hpp"
#include "support/fake_workspace.hpp"
#include "support/stand_ins.hpp"

namespace wenloxFiles {
namespace {

using namespace std::chrono_literals;
namespace provider = mac::provider;

constexpr std::string_view kText = "public.plain-text";
constexpr std::string_view kRoot = provider::kRootContainer;

// The type system: "txt" is a kind of data, "app" is known but is not one.
class Types : public ::testing::Test {
protected:
    Types() {
        auto types = std::make_unique<test_support::FakeWorkspace>();
        types->types = {{"txt", std::string(kText)}, {"app", "com.apple.application-bundle"}};
        types->conformances = {{std::string(kText), std::string(kDataType)}};
        installed_ = std::make_unique<mac::Installed<mac::Workspace>>(std::move(types));
    }

    test_support::TempDir dir;
    Folders folders{dir.path() / "w1.folders.json"};

private:
    std::unique_ptr<mac::Installed<mac::Workspace>> installed_;
};

Date at(std::int64_t seconds) {
    return Date{std::chrono::seconds{seconds}};
}

// 2024-05-01T12:34:56Z
constexpr std::int64_t kMay1 = 1714566896;

struct Made {
    std::string_view name;
    Entry entry;
    provider::Item item;
};

TEST_F(Types, ItemsAreMadeFromTheirEntries) {
    const Made cases[] = {
        {"a file with an id, at any path",
         {.id = "abc",
          .path = "Docs/a.txt",
          .head = "h1",
          .size = 12,
          .modified = "2024-05-01T12:34:56.789Z"},
         {"id:abc", "path:Docs", "a.txt", std::string(kText), 47, 12, at(kMay1), {"h1", "Docs/a.txt\nh1"}}},
        {"the same id at the top, its parent the root",
         {.id = "abc", .path = "a.txt", .head = "h1"},
         {"id:abc",
          std::string(kRoot),
          "a.txt",
          std::string(kText),
          47,
          0,
          std::nullopt,
          {"h1", "a.txt\nh1"}}},
        {"a folder takes the folder map's identifier and has no size",
         {.id = "f9", .path = "Docs/Plans", .folder = true, .size = 4096},
         {"path:Docs/Plans",
          "path:Docs",
          "Plans",
          std::string(kFolderType),
          47,
          std::nullopt,
          std::nullopt,
          {"folder", "Docs/Plans\nfolder"}}},
        {"a file without id is named like a folder, without size 0, without extension data",
         {.path = "Docs/x", .head = "h2"},
         {"path:Docs/x",
          "path:Docs",
          "x",
          std::string(kDataType),
          47,
          0,
          std::nullopt,
          {"h2", "Docs/x\nh2"}}},
        {"bytes are the content version, the head the metadata's",
         {.id = "f", .path = "A/f.txt", .head = "h1", .bytes = "b1"},
         {"id:f", "path:A", "f.txt", std::string(kText), 47, 0, std::nullopt, {"b1", "A/f.txt\nh1"}}},
        {"a folder at A",
         {.path = "A", .folder = true},
         {"path:A",
          std::string(kRoot),
          "A",
          std::string(kFolderType),
          47,
          std::nullopt,
          std::nullopt,
          {"folder", "A\nfolder"}}},
        {"a home folder",
         {.path = "Downloads", .folder = true, .home = true},
         {"path:Downloads",
          std::string(kRoot),
          "Downloads",
          std::string(kFolderType),
          3,
          std::nullopt,
          std::nullopt,
          {"folder", "Downloads\nfolder"}}},
        {"home false",
         {.id = "g", .path = "g.app", .head = "h", .modified = "yesterday", .home = false},
         {"id:g",
          std::string(kRoot),
          "g.app",
          std::string(kDataType),
          47,
          0,
          std::nullopt,
          {"h", "g.app\nh"}}},
    };
    for (const auto& [name, entry, expected] : cases) {
        SCOPED_TRACE(name);
        const Item item{entry, folders};
        EXPECT_EQ(item.read(), expected);
        EXPECT_EQ(Item::identifier(entry, folders), expected.identifier);
        EXPECT_EQ(item.entry(), entry);
    }
}

TEST_F(Types, AMovedFolderKeepsItsIdentifierAndNamesItsChildrensParent) {
    folders.moved("Notes", "Archive/Notes", {"Notes"});
    const Item folder{{.path = "Archive/Notes", .folder = true}, folders};
    const Item child{{.id = "c", .path = "Archive/Notes/c.txt"}, folders};
    EXPECT_EQ(folder.itemIdentifier(), "path:Notes");
    EXPECT_EQ(folder.parentItemIdentifier(), "path:Archive");
    EXPECT_EQ(child.parentItemIdentifier(), "path:Notes");
}

TEST_F(Types, TheRootItem) {
    EXPECT_EQ(RootItem{}.read(), (provider::Item{std::string(kRoot),
                                                 std::string(kRoot),
                                                 "wenlox",
                                                 std::string(kFolderType),
                                                 3,
                                                 std::nullopt,
                                                 std::nullopt,
                                                 {"root", "root"}}));
}

TEST_F(Types, TypesComeFromExtensionsThatAreData) {
    EXPECT_EQ(contentType("notes.txt", false), kText);
    EXPECT_EQ(contentType("Notes", false), kDataType);
    EXPECT_EQ(contentType("Tool.app", false), kDataType);    // known, but no kind of data
    EXPECT_EQ(contentType("photo.xyz", false), kDataType);   // unknown
    EXPECT_EQ(contentType(".txt", false), kDataType);        // a hidden name has no extension
    EXPECT_EQ(contentType("notes.txt", true), kFolderType);  // a folder is a folder whatever its name
}

TEST(IsoDate, ReadsTheInternetFormOnly) {
    const struct {
        std::string_view text;
        std::optional<Date> date;
    } cases[] = {
        {"2024-05-01T12:34:56Z", at(kMay1)},
        {"2024-05-01T12:34:56.789Z", at(kMay1)},
        {"2024-05-01T12:34:56.000001Z", at(kMay1)},
        {"2024-05-01T14:34:56+02:00", at(kMay1)},
        {"2024-05-01T11:04:56.5-01:30", at(kMay1)},
        {"2024-05-01T12:34:56+00:00", at(kMay1)},
        {"2024-05-01", std::nullopt},
        {"", std::nullopt},
        {"2024-05-01T12:34:56", std::nullopt},
        {"2024-05-01 12:34:56Z", std::nullopt},
        {"2024-05-01T12:34:56+0200", std::nullopt},
        {"2024-05-01T12:34:56z", std::nullopt},
        {"2024-02-30T12:34:56Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T12:34:56Zjunk", std::nullopt},
    };
    for (const auto& [text, date] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isoDate(text), date);
    }
}

TEST(Numbered, PutsTheNumberBeforeTheWholePathsExtension) {
    const struct {
        std::string_view name;
        std::int64_t n;
        std::string_view numbered;
    } cases[] = {
        {"a.txt", 0, "a.txt"},
        {"a.txt", 1, "a.txt"},
        {"a.txt", 9, "a 9.txt"},
        {"Notes", 2, "Notes 2"},
        {"Notes", 4, "Notes 4"},
        {"Docs/report.pdf", 2, "Docs/report 2.pdf"},
        {"Docs.v2/Plans", 3, "Docs.v2/Plans 3"},
        {"archive.tar.gz", 3, "archive.tar 3.gz"},
        {".profile", 2, ".profile 2"},
        {".scratch.tiff", 2, ".scratch 2.tiff"},
        {"report.pdf", 12, "report 12.pdf"},
    };
    for (const auto& [name, n, numbered_name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(numbered(name, n), numbered_name);
    }
}

TEST(PathExtension, FollowsThePlatformsRule) {
    const struct {
        std::string_view path, extension, without;
    } cases[] = {
        {"/tmp/scratch.tiff", "tiff", "/tmp/scratch"},
        {".scratch.tiff", "tiff", ".scratch"},
        {"/tmp/scratch", "", "/tmp/scratch"},
        {"/tmp/", "", "/tmp"},
        {"/tmp/scratch..tiff", "tiff", "/tmp/scratch."},
        {"scratch.bundle/", "bundle", "scratch"},
        {".tiff", "", ".tiff"},
        {"a.b/c", "", "a.b/c"},
        {"/", "", "/"},
    };
    for (const auto& [path, extension, without] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(pathExtension(path), extension);
        EXPECT_EQ(deletingPathExtension(path), without);
    }
}

}  // namespace
}  // namespace wenloxFiles
