// This build's photo library over the member's Shotwell library, laid by the test from the library Shotwell
// itself made (tests/support/shotwell_library.hpp): read as Shotwell keeps it, never changed, and read while
// Shotwell writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/photo_library.hpp"
#include "support/local_zone.hpp"
#include "support/shotwell_library.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using Asset = PhotoLibrary::Asset;
using Album = PhotoLibrary::Album;
using Media = test_support::ShotwellLibrary::Media;
using test_support::ShotwellLibrary;

base::WallTime at_second(std::int64_t seconds) {
    return base::WallTime{std::chrono::seconds(seconds)};
}

const std::string kPlain = ShotwellLibrary::named(1), kMountain = ShotwellLibrary::named(2),
                  kBeach = ShotwellLibrary::named(3), kTrashed = ShotwellLibrary::named(4),
                  kClip = ShotwellLibrary::named(1, true);

// 2023-12-24 23:30, 2024-05-03 14:30 and 16:00, 2025-01-01 and 2026-12-17 10:10 (UTC).
constexpr std::int64_t kChristmas = 1703460600, kNoon = 1714746600, kAfternoon = 1714752000,
                       kNewYear = 1735689600, kFileTime = 1797502200;

// A library as Shotwell keeps it after an import: three photos and a video in four events (one holding only a
// photo in the trash), with three tags, one of them named as an event is.
class ShotwellPhotos : public ::testing::Test {
protected:
    ShotwellPhotos() {
        for (const char* name : {"plain.jpg", "mountain.jpg", "beach.jpg", "trashed.jpg", "clip.mp4"})
            test_support::write_file(pictures_ / name, std::string("bytes of ") + name);
    }

    void lay() {
        ShotwellLibrary& laid = library_.emplace(data_);
        laid.add({.id = 1,
                  .file = pictures_ / "plain.jpg",
                  .width = 320,
                  .height = 200,
                  .exposure = kChristmas,
                  .timestamp = kFileTime,
                  .flags = ShotwellLibrary::kFlagged,
                  .event = 1,
                  .comment = "Christmas morning"});
        laid.add({.id = 2,
                  .file = pictures_ / "mountain.jpg",
                  .width = 800,
                  .height = 600,
                  .exposure = kAfternoon,
                  .timestamp = kFileTime,
                  .event = 2,
                  .rating = 3});
        laid.add({.id = 3,
                  .file = pictures_ / "beach.jpg",
                  .width = 640,
                  .height = 480,
                  .exposure = kNoon,
                  .timestamp = kFileTime,
                  .orientation = 6,
                  .event = 2,
                  .rating = 5,
                  .title = "Beach day"});
        laid.add({.id = 4,
                  .file = pictures_ / "trashed.jpg",
                  .width = 10,
                  .height = 10,
                  .exposure = kNewYear,
                  .flags = ShotwellLibrary::kTrashed,
                  .event = 4});
        laid.add({.id = 1,
                  .video = true,
                  .file = pictures_ / "clip.mp4",
                  .width = 400,
                  .height = 300,
                  .timestamp = kFileTime,
                  .event = 3,
                  .duration = 75.4});
        laid.event(1, "");
        laid.event(2, "");
        laid.event(3, "Holiday");
        laid.event(4, "Gone");
        laid.tag(1, "Holiday", {kClip, kMountain, kBeach});
        laid.tag(2, "Family", {kBeach});
        laid.tag(3, "Paris", {kClip});
    }

    std::vector<std::string> ids(const PhotoLibrary::Fetch& fetch) {
        auto found = library->assets(fetch);
        EXPECT_TRUE(found) << found.error();
        std::vector<std::string> out;
        for (const Asset& asset : found.value_or(std::vector<Asset>{}))
            out.push_back(asset.id);
        return out;
    }

    std::vector<std::string> titles(const std::vector<Album>& albums) {
        std::vector<std::string> out;
        for (const Album& album : albums)
            out.push_back(album.title);
        return out;
    }

    test_support::TempDir root_;
    const fs::path data_ = root_.path() / "data";
    const fs::path pictures_ = root_.path() / "Pictures";
    test_support::ScopedEnv data_home_{"XDG_DATA_HOME", data_.string()};
    // An event is named by its first photo's day on this computer's clock: 23:30 on Christmas Eve in London
    // is Christmas Day here.
    test_support::LocalZone zone_{"Europe/Berlin"};
    std::optional<ShotwellLibrary> library_;
    std::unique_ptr<PhotoLibrary> library = built_in<PhotoLibrary>();
};

TEST_F(ShotwellPhotos, WithoutALibraryWenloxIsNotLetInAndNothingIsMade) {
    EXPECT_EQ(library->status(), 2);
    std::optional<int> answered;
    library->request([&](int status) { answered = status; });
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(library->assets({.limit = 10}),
              std::unexpected(std::string("This computer has no photo library.")));
    EXPECT_EQ(library->albums(), std::unexpected(std::string("This computer has no photo library.")));
    EXPECT_EQ(library->asset(kBeach), std::nullopt);
    EXPECT_FALSE(fs::exists(data_));
}

TEST_F(ShotwellPhotos, PhotosAndVideosAreItsOwnNewestFirstAndTheTrashIsLeftOut) {
    lay();
    EXPECT_EQ(library->status(), 3);
    EXPECT_FALSE(library->changeable());

    EXPECT_EQ(ids({.limit = 10}), (std::vector<std::string>{kClip, kMountain, kBeach, kPlain}));
    EXPECT_EQ(ids({.limit = 2}), (std::vector<std::string>{kClip, kMountain}));
    EXPECT_EQ(ids({.window = std::pair{test_support::at(2024, 5, 3), test_support::at(2024, 5, 3, 23, 59)},
                   .limit = 10}),
              (std::vector<std::string>{kMountain, kBeach}));

    // As shown: turned a quarter by its orientation; taken when the camera says, else when the file was.
    EXPECT_EQ(library->asset(kBeach),
              (Asset{.id = kBeach,
                     .media_type = PhotoLibrary::image,
                     .created = at_second(kNoon),
                     .width = 480,
                     .height = 640,
                     .resources = {{.type = PhotoLibrary::photo, .original_name = "beach.jpg"}}}));
    EXPECT_EQ(library->asset(kPlain)->favourite, true);
    EXPECT_EQ(library->asset(kClip),
              (Asset{.id = kClip,
                     .media_type = PhotoLibrary::video,
                     .duration = 75.4,
                     .created = at_second(kFileTime),
                     .width = 400,
                     .height = 300,
                     .resources = {{.type = PhotoLibrary::film, .original_name = "clip.mp4"}}}));
    for (const std::string& gone :
         {kTrashed, ShotwellLibrary::named(9), std::string("thumb3"), std::string("P1")})
        EXPECT_EQ(library->asset(gone), std::nullopt) << gone;

    EXPECT_EQ(library->words(kBeach), (PhotoLibrary::Words{.title = "Beach day"}));
    EXPECT_EQ(library->words(kPlain), (PhotoLibrary::Words{.caption = "Christmas morning"}));
}

TEST_F(ShotwellPhotos, ItsEventsAndTagsAreTheAlbumsEachNamedApart) {
    lay();
    const auto albums = library->albums();
    ASSERT_TRUE(albums) << albums.error();
    // The events newest first (an unnamed one by its first photo's day, one with nothing but the trash left
    // out), then the tags by name.
    EXPECT_EQ(titles(*albums), (std::vector<std::string>{"Holiday", "2024-05-03", "2023-12-25", "Family",
                                                         "Holiday (2)", "Paris"}));
    for (const Album& album : *albums) {
        EXPECT_FALSE(album.takes_more) << album.title;
        EXPECT_EQ(library->album(album.id), album);
    }
    EXPECT_EQ(library->album("tag-9"), std::nullopt);

    const auto in = [&](std::string_view title, std::size_t limit = 10) {
        const auto album = std::ranges::find(*albums, title, &Album::title);
        return album == albums->end() ? std::vector<std::string>{}
                                      : ids({.album = album->id, .limit = limit});
    };
    EXPECT_EQ(in("2024-05-03"), (std::vector<std::string>{kMountain, kBeach}));
    EXPECT_EQ(in("Holiday"), std::vector<std::string>{kClip});
    EXPECT_EQ(in("Holiday (2)"), (std::vector<std::string>{kClip, kMountain, kBeach}));
    EXPECT_EQ(in("Holiday (2)", 1), std::vector<std::string>{kClip});
    EXPECT_EQ(in("Family"), std::vector<std::string>{kBeach});

    EXPECT_EQ(titles(library->albums_of(kBeach)),
              (std::vector<std::string>{"2024-05-03", "Family", "Holiday (2)"}));
    EXPECT_EQ(titles(library->albums_of(kClip)),
              (std::vector<std::string>{"Holiday", "Holiday (2)", "Paris"}));
    EXPECT_TRUE(library->albums_of(kTrashed).empty());
}

TEST_F(ShotwellPhotos, APhotoIsCopiedOutWholeNeverOverAFileAndNeverLeftHalf) {
    lay();
    std::vector<std::optional<std::string>> told;
    const auto write = [&](std::string_view id, const fs::path& to) {
        library->write(id, {.type = PhotoLibrary::photo}, to,
                       [&](std::optional<std::string> error) { told.push_back(std::move(error)); });
        return told.empty() ? std::optional<std::string>("not told") : told.back();
    };
    const fs::path out = root_.path() / "out";
    fs::create_directory(out);

    EXPECT_EQ(write(kBeach, out / "photo"), std::nullopt);
    EXPECT_EQ(test_support::read_file(out / "photo"), "bytes of beach.jpg");
    // Something there already stays as it was.
    EXPECT_EQ(write(kMountain, out / "photo"), "the file could not be made (File exists)");
    EXPECT_EQ(test_support::read_file(out / "photo"), "bytes of beach.jpg");
    // A file Shotwell lost is said to be so, and nothing is made for it.
    fs::remove(pictures_ / "plain.jpg");
    EXPECT_EQ(write(kPlain, out / "plain"), "its file could not be read (No such file or directory)");
    EXPECT_EQ(write(kTrashed, out / "trashed"), "it is not in the library any more");
    EXPECT_EQ(test_support::names_in(out), std::vector<std::string>{"photo"});
    EXPECT_EQ(told.size(), 4u);

    const auto refused = library->perform({.kind = PhotoLibrary::Change::Kind::favourite, .asset = kBeach});
    EXPECT_FALSE(refused);
}

// Shotwell writes its library while it runs: a read takes no lock to write, sees only what Shotwell
// committed, leaves no lock behind and changes nothing of the file.
TEST_F(ShotwellPhotos, IsReadWhileShotwellWritesAndNeverChanged) {
    lay();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(library_->file().c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> shotwell{raw, sqlite3_close};
    const auto run = [&](const char* statement) {
        return sqlite3_exec(raw, statement, nullptr, nullptr, nullptr);
    };

    // Shotwell in the middle of a change: the read answers at once with the library as committed.
    ASSERT_EQ(run("BEGIN IMMEDIATE; UPDATE PhotoTable SET title = 'Mid-change' WHERE id = 3;"), SQLITE_OK);
    EXPECT_EQ(ids({.limit = 10}).size(), 4u);
    EXPECT_EQ(library->words(kBeach)->title, "Beach day");
    ASSERT_EQ(run("COMMIT;"), SQLITE_OK);
    EXPECT_EQ(library->words(kBeach)->title, "Mid-change");

    // Right after a read Shotwell may take the library to itself.
    EXPECT_TRUE(library->albums());
    ASSERT_EQ(run("BEGIN EXCLUSIVE;"), SQLITE_OK);
    // While Shotwell holds it so, a read waits a moment and then says it could not read it.
    EXPECT_EQ(library->assets({.limit = 10}),
              std::unexpected(std::string("Shotwell's library could not be read: database is locked")));
    ASSERT_EQ(run("COMMIT;"), SQLITE_OK);

    const std::string before = test_support::read_file(library_->file());
    ids({.limit = 10});
    library->albums();
    for (const std::string& id : {kBeach, kClip}) {
        library->asset(id);
        library->albums_of(id);
        library->words(id);
    }
    EXPECT_EQ(test_support::read_file(library_->file()), before);
    EXPECT_EQ(test_support::names_in(library_->file().parent_path()), std::vector<std::string>{"photo.db"});
}

}  // namespace
}  // namespace mac
