#include "wenloxShare/staging.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "mac/pictures.hpp"
#include "support/local_zone.hpp"
#include "support/media_files.hpp"
#include "support/share_sheet.hpp"
#include "support/stand_ins.hpp"
#include "wenloxShare/inbox.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::FakeProvider;
using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using wenloxShare::Staging;
using wenloxShare::Taken;
using Kind = wenloxShare::Taken::Kind;

class ShareStaging : public ::testing::Test {
protected:
    ShareStaging() : staging(std::make_shared<Staging>(dir.path() / "staged")) {
        fs::create_directories(staging->dir());
    }

    // The outcome of taking one attachment whose loads answer at once.
    Taken taken(const std::shared_ptr<FakeProvider>& provider) {
        std::optional<Taken> outcome;
        wenloxShare::take(provider, staging, [&](Taken t) { outcome = std::move(t); });
        EXPECT_TRUE(outcome) << "answered at once";
        return outcome.value_or(Taken{});
    }

    fs::path sparse(std::string name, std::int64_t size) {
        const fs::path file = dir.path() / "from" / name;
        write_file(file, "");
        EXPECT_EQ(::truncate(file.c_str(), size), 0);
        return file;
    }

    TempDir dir;
    std::shared_ptr<Staging> staging;
};

TEST_F(ShareStaging, TakesAFileOfAtMostOneHundredMebibytes) {
    EXPECT_EQ(staging->copy(sparse("whole.bin", wenloxShare::mostBytes), std::nullopt),
              (Taken{Kind::file, "whole.bin"}));
    EXPECT_EQ(fs::file_size(staging->dir() / "whole.bin"), 104'857'600u);

    EXPECT_EQ(staging->copy(sparse(".over:size.bin", wenloxShare::mostBytes + 1), std::nullopt),
              (Taken{Kind::tooLarge, "over-size.bin"}));
    EXPECT_EQ(names_in(staging->dir()), std::vector<std::string>{"whole.bin"});
    EXPECT_EQ(staging->names(), std::vector<std::string>{"whole.bin"});
}

TEST_F(ShareStaging, NamesFilesFinishingOnThreadsApartWhateverTheirOrder) {
    std::mt19937 random{std::random_device{}()};
    for (int round = 0; round < 5; ++round) {
        const auto folder = dir.path() / fmt::format("round{}", round);
        fs::create_directories(folder);
        auto staging = std::make_shared<Staging>(folder);
        std::vector<std::shared_ptr<FakeProvider>> providers;
        for (const char* from : {"one", "two", "three"}) {
            auto provider = test_support::shared_file(write_file(dir.path() / from / "a.txt", from));
            provider->threaded = true;
            provider->delay = std::chrono::milliseconds{std::uniform_int_distribution<>(0, 5)(random)};
            providers.push_back(provider);
        }
        std::mutex mutex;
        std::vector<Taken> outcomes;
        for (const auto& provider : providers)
            wenloxShare::take(provider, staging, [&](Taken t) {
                std::lock_guard hold{mutex};
                outcomes.push_back(std::move(t));
            });
        for (const auto& provider : providers)
            provider->join();
        std::vector<std::string> names = staging->names();
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"a 2.txt", "a 3.txt", "a.txt"}));
        EXPECT_EQ(names_in(folder), names);
        EXPECT_EQ(outcomes.size(), 3u);
    }
}

TEST_F(ShareStaging, AFailedCopyFreesItsName) {
    const fs::path file = write_file(dir.path() / "from" / "a.txt", "a");
    auto elsewhere = std::make_shared<Staging>(dir.path() / "missing");
    EXPECT_EQ(elsewhere->copy(file, std::nullopt), Taken{});
    EXPECT_TRUE(elsewhere->names().empty());
    fs::create_directories(elsewhere->dir());
    EXPECT_EQ(elsewhere->copy(file, std::nullopt), (Taken{Kind::file, "a.txt"}));
}

TEST_F(ShareStaging, AFileUrlIsCopiedAndAWebLinkKeptAsWords) {
    const fs::path file = write_file(dir.path() / "from" / "my notes.txt", "notes");
    auto by_url = test_support::shared_file(file);
    by_url->item = mac::LoadedUrl{"file://" + (dir.path() / "from").string() + "/my%20notes.txt"};
    EXPECT_EQ(taken(by_url), (Taken{Kind::file, "my notes.txt"}));
    EXPECT_EQ(read_file(staging->dir() / "my notes.txt"), "notes");

    EXPECT_EQ(taken(test_support::shared_link("https://example.com/x?y=1")),
              (Taken{Kind::words, "https://example.com/x?y=1"}));
    auto web_as_file = test_support::shared_file(file);
    web_as_file->item = mac::LoadedUrl{"https://example.com/x"};
    EXPECT_EQ(taken(web_as_file), Taken{}) << "a file URL type with a URL that is no file's";
    EXPECT_EQ(taken(test_support::shared_text("  hello ")), (Taken{Kind::words, "  hello "}));

    auto folder = test_support::shared_file(dir.path() / "from");
    EXPECT_EQ(taken(folder), (Taken{Kind::folder, ""}));
    EXPECT_EQ(taken(test_support::shared_file(dir.path() / "none.txt")), Taken{});
    EXPECT_EQ(taken(std::make_shared<FakeProvider>()), Taken{}) << "no type at all";
}

TEST_F(ShareStaging, CleansNames) {
    const auto at = std::chrono::system_clock::now();
    const std::string shared = "Shared " + wenloxShare::stamp(at);
    struct Case {
        std::string name;
        std::string leaf;
    };
    for (const Case& c : std::vector<Case>{{".", shared},
                                           {"...", shared},
                                           {"   ", shared},
                                           {"...x", "x"},
                                           {"a:b", "a-b"},
                                           {"a/b/", "b"},
                                           {"x\\y", "x-y"},
                                           {" . x", " x"},
                                           {"report final.pdf", "report final.pdf"}})
        EXPECT_EQ(wenloxShare::leaf(c.name, at), c.leaf) << c.name;

    const std::set<std::string, std::less<>> among{"report", "report.pdf", "report 2.pdf", "archive.tar.gz"};
    EXPECT_EQ(wenloxShare::unique("new.pdf", among), "new.pdf");
    EXPECT_EQ(wenloxShare::unique("report", among), "report 2");
    EXPECT_EQ(wenloxShare::unique("report.pdf", among), "report 3.pdf");
    EXPECT_EQ(wenloxShare::unique("archive.tar.gz", among), "archive.tar 2.gz");
    EXPECT_EQ(wenloxShare::unique("Report.pdf", among), "Report.pdf");
}

TEST_F(ShareStaging, ASuggestedNameWithoutExtensionTakesTheFilesOwn) {
    const fs::path temporary = write_file(dir.path() / "system" / "tmp-1234.pdf", "%PDF");
    for (const auto& [suggested, name] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"Invoice", "Invoice.pdf"}, {"Invoice.txt", "Invoice.txt"}, {std::nullopt, "tmp-1234.pdf"}}) {
        auto provider = std::make_shared<FakeProvider>();
        provider->types = {"com.adobe.pdf"};
        provider->file = temporary;
        provider->suggested = suggested;
        EXPECT_EQ(taken(provider), (Taken{Kind::file, name}));
    }
}

TEST_F(ShareStaging, ASharedItemJsonNeverTakesTheRecordsName) {
    wenloxShare::Inbox inbox{dir.path() / "share"};
    fs::create_directories(inbox.incoming());
    const std::string id = wenloxShare::shareIdentifier();
    auto ours = std::make_shared<Staging>(*inbox.stage(id));
    EXPECT_EQ(ours->copy(write_file(dir.path() / "from" / "item.json", "mine"), std::nullopt),
              (Taken{Kind::file, "item 2.json"}));
    ASSERT_TRUE(inbox.deliver(id, ours->dir(), "W", ours->names()));
    EXPECT_EQ(read_file(inbox.incoming() / id / "item 2.json"), "mine");
    EXPECT_EQ(read_file(inbox.incoming() / id / "item.json"), R"({"workspace":"W","files":["item 2.json"]})");
}

TEST_F(ShareStaging, ALinkIsStagedAsTheFileItLeadsTo) {
    const fs::path file = write_file(dir.path() / "from" / "real.txt", "real");
    fs::create_symlink(file, dir.path() / "from" / "link.txt");
    EXPECT_EQ(taken(test_support::shared_file(dir.path() / "from" / "link.txt")),
              (Taken{Kind::file, "link.txt"}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staging->dir() / "link.txt")));
    EXPECT_EQ(read_file(staging->dir() / "link.txt"), "real");
}

TEST_F(ShareStaging, TheNoteHoldsTheTrimmedTextsApartByOneEmptyLine) {
    const auto at = std::chrono::system_clock::now();
    const auto made = wenloxShare::note({"  https://example.com/x\n", "   ", "two\nlines \t"}, at);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first, "Shared " + wenloxShare::stamp(at) + ".md");
    EXPECT_EQ(made->second, "https://example.com/x\n\ntwo\nlines");
    EXPECT_EQ(wenloxShare::note({" ", "\n\t"}, at), std::nullopt);
    EXPECT_EQ(wenloxShare::note({}, at), std::nullopt);
}

TEST_F(ShareStaging, StampsInTheLocalZone) {
    test_support::LocalZone zone{"Asia/Seoul"};
    const auto at = test_support::at(2025, 3, 7, 14, 5) + std::chrono::seconds{9};
    EXPECT_EQ(wenloxShare::stamp(at), "2025-03-07 140509");
    EXPECT_EQ(wenloxShare::photoName(at), "Photo 2025-03-07 140509.jpg");
    test_support::LocalZone utc{"UTC"};
    EXPECT_EQ(wenloxShare::stamp(at), "2025-03-07 050509");
}

// The JPEG with an EXIF block saying its pixels are to be turned (6: a quarter turn clockwise).
std::string oriented(const std::string& jpeg, std::uint16_t orientation) {
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8);
    tiff += std::string("\0\x01", 2);                    // one entry
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, one
    tiff += std::string{'\0', static_cast<char>(orientation), '\0', '\0'};
    tiff += std::string("\0\0\0\0", 4);  // no next IFD
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = body.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

mac::Bitmap decoded(const fs::path& folder, const std::string& jpeg) {
    const fs::path file = write_file(folder / "decoded.jpg", jpeg);
    auto bitmap = mac::pictures().decode(file, {}, true);
    EXPECT_TRUE(bitmap);
    return bitmap.value_or(mac::Bitmap{});
}

TEST_F(ShareStaging, APictureGivenAsDataBecomesAnUprightJpegOfAtMost2048Pixels) {
    mac::Bitmap large{.width = 4000, .height = 3000, .bands = 1};
    large.pixels.assign(std::size_t{4000} * 3000, 128);
    auto provider = std::make_shared<FakeProvider>();
    provider->types = {"public.png", "public.image"};
    provider->data = test_support::jpeg_of(large);
    const Taken photo = taken(provider);
    ASSERT_EQ(photo.kind, Kind::file);
    EXPECT_TRUE(photo.text.starts_with("Photo ") && photo.text.ends_with(".jpg")) << photo.text;
    const std::string written = read_file(staging->dir() / photo.text);
    EXPECT_TRUE(written.starts_with("\xFF\xD8"));
    const mac::Bitmap made = decoded(dir.path(), written);
    EXPECT_EQ(made.width, 2048u);
    EXPECT_EQ(made.height, 1536u);

    // Black on the left, white on the right; turned a quarter clockwise, black is on top.
    mac::Bitmap halves{.width = 400, .height = 200, .bands = 1};
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 400; ++x)
            halves.pixels.push_back(x < 200 ? 0 : 255);
    const auto upright = wenloxShare::photoJPEG(oriented(test_support::jpeg_of(halves), 6));
    ASSERT_TRUE(upright);
    const mac::Bitmap turned = decoded(dir.path(), *upright);
    ASSERT_EQ(turned.width, 200u);
    ASSERT_EQ(turned.height, 400u);
    EXPECT_LT(turned.pixels[std::size_t{50} * 200 + 100], 40);
    EXPECT_GT(turned.pixels[std::size_t{350} * 200 + 100], 215);
}

TEST_F(ShareStaging, DataThatIsNoPictureStagesNothing) {
    for (const std::optional<std::string>& data :
         {std::optional<std::string>{"%PDF-1.4 not a picture"}, std::optional<std::string>{""},
          std::optional<std::string>{}}) {
        auto provider = std::make_shared<FakeProvider>();
        provider->types = {"public.image"};
        provider->data = data;
        EXPECT_EQ(taken(provider), Taken{});
    }
    EXPECT_TRUE(names_in(staging->dir()).empty());
    EXPECT_TRUE(staging->names().empty());
}

}  // namespace
