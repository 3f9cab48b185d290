// Photos as this Mac answers it, over a photo library held in memory, with the stand-in osascript for a
// photo's words.
#include "computer/records/mac/photos.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"
#include "computer/records/mac/this_mac.hpp"
#include "computer/scripts/photos.hpp"
#include "support/fake_record_stores.hpp"
#include "support/faked.hpp"
#include "support/local_zone.hpp"
#include "support/stand_ins.hpp"

namespace computer::records::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Asset = PhotoLibrary::Asset;

class PhotosOnThisMac : public ::testing::Test {
protected:
    PhotosOnThisMac() {
        library->albums_kept = {{.id = "AL1", .title = "Trips"},
                                {.id = "AL2", .title = ""},
                                {.id = "AL3", .title = "Shared", .takes_more = false}};
        library->assets_kept = {
            {.id = "P1",
             .location = std::pair{48.8566, 2.3522},
             .created = test_support::at(2026, 11, 18, 9, 5),
             .width = 4032,
             .height = 3024,
             .favourite = true,
             .resources = {{.type = PhotoLibrary::photo, .original_name = "IMG_0001.HEIC"}}},
            {.id = "P2", .resources = {{.type = PhotoLibrary::photo, .original_name = ""}}}};
        library->held = {{"P1", "AL1"}, {"P1", "AL2"}};
    }

    // The words Photos gives for a read, and what a set is answered.
    void words(std::string answer) { stand_in.answer({{.out = std::move(answer)}}); }
    // The verbs the words script was run with, in order.
    std::vector<std::string> word_runs() {
        std::vector<std::string> verbs;
        for (const auto& call : stand_in.calls())
            verbs.push_back(call.size() > 4 ? call[4] + (call.size() > 6 ? " " + call[6] : "") : "");
        return verbs;
    }

    // The folder as the path guard holds it.
    static computer::acts::Held held(const fs::path& folder) {
        const std::string path = fs::canonical(folder).string();
        return computer::acts::hold({path}, path, true).value();
    }

    test_support::LocalZone zone{"Europe/Paris"};
    test_support::Faked<::mac::PhotoLibrary, test_support::FakePhotoLibrary> library;
    test_support::StandIn stand_in{{"osascript"}};
    test_support::TempDir dir;
    base::ManualClock clock;
    ThisMac here{clock};
    Photos photos{*library, clock};
};

TEST_F(PhotosOnThisMac, APhotoReadsAsItsFileTakenPlaceKindAndSize) {
    const Item item = photos.photo_item(library->assets_kept[0], false);
    EXPECT_EQ(item.title, "IMG_0001.HEIC");
    EXPECT_EQ(item.fields, (Fields{{"file", "IMG_0001.HEIC"},
                                   {"taken", "2026-11-18 09:05"},
                                   {"place", "48.85660, 2.35220"},
                                   {"kind", "photo"},
                                   {"size", "4032 × 3024"},
                                   {"favourite", "yes"}}));
    const Item bare = photos.photo_item(library->assets_kept[1], false);
    EXPECT_EQ(bare.title, "a photo");
    EXPECT_EQ(bare.field("place"), "");

    const struct {
        int media_type;
        std::uint32_t subtypes;
        double duration;
        const char* kind;
    } kinds[] = {
        {PhotoLibrary::video, 0, 75, "video 1:15"},
        {PhotoLibrary::video, 0, 4.6, "video 0:05"},
        {PhotoLibrary::image, PhotoLibrary::live | PhotoLibrary::screenshot, 0, "live photo"},
        {PhotoLibrary::image, PhotoLibrary::screenshot | PhotoLibrary::panorama, 0, "screenshot"},
        {PhotoLibrary::image, PhotoLibrary::panorama | PhotoLibrary::hdr, 0, "panorama"},
        {PhotoLibrary::image, PhotoLibrary::hdr, 0, "photo"},
    };
    for (const auto& c : kinds) {
        const Asset asset{
            .id = "K", .media_type = c.media_type, .subtypes = c.subtypes, .duration = c.duration};
        EXPECT_EQ(photos.photo_item(asset, false).field("kind"), c.kind) << c.kind;
    }
}

TEST_F(PhotosOnThisMac, AListingRowHasNoAlbumsAndTheReadPhotoHasThemAndItsWords) {
    words(R"({"title":"Harbour","caption":"","keywords":["sea","dusk"]})");
    const auto listed = here.items(Place::Photos, std::nullopt, std::nullopt, "ignored", 10).value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].field("albums"), "");
    EXPECT_TRUE(stand_in.calls().empty());
    EXPECT_TRUE(here.items(Place::Photos, std::nullopt, std::nullopt, "", 0).value().empty());

    const auto read = here.item(Place::Photos, "", "P1", std::nullopt).value();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->field("albums"), "Trips");
    EXPECT_EQ(read->field("title"), "Harbour");
    EXPECT_EQ(read->field("caption"), "");
    EXPECT_EQ(read->field("keywords"), "sea; dusk");
    EXPECT_EQ(read->remark, "");
    EXPECT_EQ(here.item(Place::Photos, "", "P9", std::nullopt).value(), std::nullopt);

    EXPECT_EQ(here.items(Place::Photos, Shelf{.name = "Gone", .id = "AL9"}, std::nullopt, "", 10).error(),
              "That album is not in Photos any more.");
    EXPECT_EQ(
        here.items(Place::Photos, Shelf{.name = "Trips", .id = "AL1"}, std::nullopt, "", 10).value().size(),
        1u);
    EXPECT_EQ(here.shelves(Place::Photos).value(),
              (std::vector<Shelf>{{.name = "Trips", .id = "AL1"},
                                  {.name = "", .id = "AL2"},
                                  {.name = "Shared", .id = "AL3", .writable = false}}));
}

TEST_F(PhotosOnThisMac, WordsThatCannotBeReadGiveTheRemark) {
    words(R"({"refused":"That photo is not in Photos any more."})");
    const auto read = here.item(Place::Photos, "", "P1", std::nullopt).value();
    ASSERT_TRUE(read);
    EXPECT_EQ(
        read->remark,
        "Its title, caption and keywords were not read: Photos did not answer (Nothing was done: That photo "
        "is not in Photos any more.).");
    EXPECT_EQ(read->field("title"), "");
    EXPECT_EQ(read->field("file"), "IMG_0001.HEIC");
}

TEST_F(PhotosOnThisMac, ExportingNeverReplacesWhatIsThere) {
    const auto folder = held(dir.path());
    const fs::path taken = test_support::write_file(folder.path() / "IMG_0001.HEIC", "mine");
    EXPECT_EQ(here.export_(Item{.id = "P1"}, folder).error(),
              acts::why("no_means", "Nothing was copied: " + computer::tilde(taken) +
                                        " is there already; nothing is replaced."));
    EXPECT_EQ(test_support::read_file(taken), "mine");
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "photo");
    EXPECT_TRUE(here.export_(Item{.id = "P2"}, folder).error().find("is there already") != std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));

    fs::remove(folder.path() / "photo");
    EXPECT_EQ(here.export_(Item{.id = "P2"}, folder).value(), folder.path() / "photo");
    EXPECT_EQ(here.export_(Item{.id = "P9"}, folder).error(), "That photo is not in Photos any more.");
    library->assets_kept[1].resources = {{.type = PhotoLibrary::full_size_photo, .original_name = "x"}};
    EXPECT_EQ(here.export_(Item{.id = "P2"}, folder).error(), "That photo has no original Photos can give.");
    EXPECT_TRUE(here.picture(Item{.id = "P2"}, folder.path() / "drawn.jpg"));
    EXPECT_EQ(test_support::read_file(folder.path() / "drawn.jpg"), "x");
}

TEST_F(PhotosOnThisMac, AWriteThatNeverCompletesIsRefusedAfterFiveMinutes) {
    library->hold_writes = true;
    const auto folder = held(dir.path());
    const base::Instant start = clock.now();
    std::expected<fs::path, std::string> exported;
    std::jthread act{[&] { exported = here.export_(Item{.id = "P1"}, folder); }};
    ASSERT_TRUE(clock.await_waiting(1));
    EXPECT_EQ(clock.next_deadline(), start + 300s);
    clock.advance(300s);
    act.join();
    EXPECT_EQ(exported.error(), "Photos did not give it in time.");
    // It comes at last, twice: nobody waits any more, and nothing happens.
    ASSERT_EQ(library->writes.size(), 1u);
    library->writes[0](std::nullopt);
    library->writes[0]("late");

    std::expected<void, std::string> drawn;
    std::jthread again{[&] { drawn = here.picture(Item{.id = "P1"}, dir.path() / "x.jpg"); }};
    ASSERT_TRUE(clock.await_waiting(1));
    library->writes[1]("The network is down.");
    library->writes[1](std::nullopt);
    again.join();
    EXPECT_EQ(drawn.error(), "Photos could not give it: The network is down.");
}

TEST_F(PhotosOnThisMac, ImportsComeInAsPicturesOrFilmsIntoTheAlbum) {
    const auto film = here.import(dir.path() / "CLIP.MOV", Shelf{.name = "Trips", .id = "AL1"}).value();
    EXPECT_EQ(film.title, "CLIP.MOV");
    EXPECT_EQ(film.field("kind"), "video 0:00");
    EXPECT_EQ(library->calls.back(), "import film AL1 " + (dir.path() / "CLIP.MOV").string());
    EXPECT_TRUE(here.import(dir.path() / "a.png", Shelf{.id = "AL1"}));
    EXPECT_TRUE(library->calls.back().starts_with("import picture AL1 "));

    library->imports_found = false;
    const auto unseen = here.import(dir.path() / "b.jpg", Shelf{.id = "AL1"}).value();
    EXPECT_EQ(unseen, (Item{.id = unseen.id}));
    EXPECT_FALSE(unseen.id.empty());

    EXPECT_EQ(here.import(dir.path() / "b.jpg", Shelf{.id = "AL9"}).error(),
              "That album is not in Photos any more.");
    library->failure = PhotoLibrary::Failure{.code = 3072, .text = "The user declined."};
    EXPECT_EQ(here.import(dir.path() / "b.jpg", Shelf{.id = "AL1"}).error(),
              acts::why("declined",
                        "Nothing was done: macOS asked them, and they said no. Tell them that in one line."));
}

TEST_F(PhotosOnThisMac, ChangesSetTheFavouriteFirstThenTheWords) {
    words(R"({"title":"Dusk","caption":"","keywords":["a","b","c"]})");
    const auto favourite = here.change(Place::Photos, Item{.id = "P1"}, {{"favourite", "no"}}).value();
    EXPECT_EQ(favourite.field("favourite"), "no");
    // Only the read-back's read of the words: nothing is set through the script.
    EXPECT_EQ(word_runs(), (std::vector<std::string>{"read "}));

    const auto worded =
        here.change(Place::Photos, Item{.id = "P1"}, {{"keywords", "a, b;; c"}, {"title", "Dusk"}});
    ASSERT_TRUE(worded);
    EXPECT_EQ(worded->field("keywords"), "a; b; c");
    EXPECT_EQ(word_runs(),
              (std::vector<std::string>{"read ", "set {\"title\":\"Dusk\",\"keywords\":[\"a\",\"b\",\"c\"]}",
                                        "read "}));

    library->failure = PhotoLibrary::Failure{.code = 3072, .text = "The user declined."};
    const std::string declined = acts::why(
        "declined", "Nothing was done: macOS asked them, and they said no. Tell them that in one line.");
    EXPECT_EQ(here.change(Place::Photos, Item{.id = "P1"}, {{"favourite", "yes"}}).error(), declined);
    EXPECT_EQ(here.put_in(Place::Photos, Item{.id = "P1"}, Shelf{.id = "AL3"}).error(), declined);
    EXPECT_EQ(here.make_shelf(Place::Photos, "New").error(), declined);
    library->failure = PhotoLibrary::Failure{.code = 1, .text = "The library is busy."};
    EXPECT_EQ(here.remove(Place::Photos, Item{.id = "P1"}).error(), "The library is busy.");
    library->failure.reset();

    EXPECT_EQ(here.put_in(Place::Photos, Item{.id = "P1"}, Shelf{.id = "AL9"}).error(),
              "That album is not in Photos any more.");
    EXPECT_EQ(here.put_in(Place::Photos, Item{.id = "P1"}, Shelf{.id = "AL3"}).value(), std::nullopt);
    EXPECT_EQ(here.make_shelf(Place::Photos, "New").value(), (Shelf{.name = "New", .id = "AL4"}));
    EXPECT_TRUE(here.remove(Place::Photos, Item{.id = "P1"}));
    EXPECT_EQ(here.change(Place::Photos, Item{.id = "P1"}, {{"title", "x"}}).error(),
              "That photo is not in Photos any more.");
    EXPECT_EQ(here.create(Place::Photos, std::nullopt, {{"title", "x"}}).error(),
              "A photo comes in by an import.");
}

// A library another app keeps (this computer's Shotwell): its words are its own and no script is run for
// them; it is read, exported from, and never changed.
TEST_F(PhotosOnThisMac, ALibraryOfAnotherAppGivesItsOwnWordsAndIsNeverChanged) {
    library->may_change = false;
    library->kept_words = PhotoLibrary::Words{.title = "Harbour", .caption = "At dusk"};
    const auto read = here.item(Place::Photos, "", "P1", std::nullopt).value();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->field("title"), "Harbour");
    EXPECT_EQ(read->field("caption"), "At dusk");
    EXPECT_EQ(read->field("keywords"), "");
    EXPECT_EQ(read->remark, "");
    EXPECT_TRUE(stand_in.calls().empty());

    const std::string refused = acts::why(
        "no_means",
        "Nothing was changed: their photos are in Shotwell's library, which wenlox reads and never changes "
        "\u2014 they change it in Shotwell itself.");
    const Item photo{.id = "P1"};
    const Shelf trips{.name = "Trips", .id = "AL1"};
    library->calls.clear();
    EXPECT_EQ(here.change(Place::Photos, photo, {{"favourite", "no"}}).error(), refused);
    EXPECT_EQ(here.change(Place::Photos, photo, {{"title", "x"}}).error(), refused);
    EXPECT_EQ(here.put_in(Place::Photos, photo, trips).error(), refused);
    EXPECT_EQ(here.remove(Place::Photos, photo).error(), refused);
    EXPECT_EQ(here.make_shelf(Place::Photos, "New").error(), refused);
    EXPECT_EQ(here.import(dir.path() / "a.png", trips).error(), refused);
    EXPECT_EQ(here.create(Place::Photos, std::nullopt, {{"title", "x"}}).error(), refused);
    EXPECT_TRUE(library->calls.empty());
    EXPECT_TRUE(stand_in.calls().empty());

    // Its original still comes out into a folder.
    const auto folder = held(dir.path());
    EXPECT_EQ(here.export_(*read, folder).value(), folder.path() / "IMG_0001.HEIC");
}

}  // namespace
}  // namespace computer::records::mac
