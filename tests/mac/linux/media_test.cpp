// This build's picture tool, text recognition and PDF documents, the real libraries behind them, on files
// made here: the kinds read, the lines found and where, and the files refused for what they are.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mac/pdf_documents.hpp"
#include "mac/pictures.hpp"
#include "mac/text_recognition.hpp"
#include "support/media_files.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using mac::Unread;
using namespace std::chrono_literals;

const fs::path kHeic = fs::path{WENLOX_FIXTURES} / "pictures" / "gradient.heic";
// An 8 × 8 JPEG whose Exif says when (with its offset), with what and where (south and east) it was taken.
const fs::path kTaken = fs::path{WENLOX_FIXTURES} / "pictures" / "taken.jpg";
constexpr std::uint64_t kMost = 200'000'000;

// The size of a picture file as the picture tool decodes it, whole.
std::pair<std::uint32_t, std::uint32_t> size_of(const fs::path& file) {
    const auto decoded = mac::pictures().decode(file, {.most_pixels = kMost}, false);
    if (!decoded) return {0, 0};
    return {decoded->width, decoded->height};
}

TEST(MediaPictures, ReadsThePictureKindsScaledDownNeverUp) {
    test_support::TempDir dir;
    const mac::Bitmap words = test_support::text_bitmap({"Scaled pictures"}, 40, 1600);
    const fs::path png = test_support::write_file(dir.path() / "words.png", test_support::png_of(words));
    EXPECT_EQ(size_of(png), std::pair(words.width, words.height));

    // A grey decode of a colour PNG, scaled down to 400 on its longer side.
    const auto grey = mac::pictures().decode(png, {.longest = 400, .most_pixels = kMost}, true);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->bands, 1u);
    EXPECT_EQ(grey->width, 400u);
    EXPECT_EQ(grey->pixels.size(), std::size_t{grey->width} * grey->height);

    // A HEIC picture as a JPEG, 1400 on its longer side; a small one keeps its size.
    const auto jpeg = mac::pictures().jpeg(kHeic, {.longest = 1400, .most_pixels = kMost}, 80);
    ASSERT_TRUE(jpeg) << jpeg.error().words;
    EXPECT_TRUE(jpeg->starts_with("\xff\xd8"));
    const fs::path out = test_support::write_file(dir.path() / "out.jpg", *jpeg);
    EXPECT_EQ(size_of(out), std::pair(1400u, 1050u));
    const auto same = mac::pictures().jpeg(out, {.longest = 3000, .most_pixels = kMost}, 80);
    ASSERT_TRUE(same);
    EXPECT_EQ(size_of(test_support::write_file(dir.path() / "same.jpg", *same)), std::pair(1400u, 1050u));
}

TEST(MediaPictures, RefusesWhatIsNoPictureBeforeDecodingIt) {
    test_support::TempDir dir;
    const std::string png = test_support::png_of(test_support::text_bitmap({"cut short"}));
    const std::string pdf = test_support::pdf_of({{.lines = {"a PDF"}}});
    ::mkfifo((dir.path() / "fifo.png").c_str(), 0600);
    fs::create_directory(dir.path() / "folder.png");
    const struct {
        const char* name;
        std::string bytes;
        Unread why;
    } cases[] = {
        {"empty.jpg", "", Unread::not_a_picture},
        {"document.png", pdf, Unread::not_a_picture},
        {"words.png", "just words, not a picture", Unread::not_a_picture},
        {"claims.png", test_support::png_claiming(30'000, 30'000), Unread::too_large},
        {"cut.png", png.substr(0, png.size() / 2), Unread::broken},
        {"fifo.png", {}, Unread::not_a_picture},
        {"folder.png", {}, Unread::not_a_picture},
        {"missing.png", {}, Unread::not_a_picture},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        if (!fs::exists(file) && std::string_view(c.name) != "missing.png")
            test_support::write_file(file, c.bytes);
        const auto jpeg = mac::pictures().jpeg(file, {.longest = 1400, .most_pixels = kMost}, 80);
        ASSERT_FALSE(jpeg) << c.name;
        EXPECT_EQ(jpeg.error().why, c.why) << c.name << ": " << jpeg.error().words;
        const auto decoded = mac::pictures().decode(file, {.longest = 1400, .most_pixels = kMost}, true);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().why, c.why) << c.name;
    }
}

TEST(MediaPictures, TellsHowAPictureWasTakenAsItsMetadataWritesIt) {
    const mac::ImageFacts facts = mac::pictures().facts(kTaken);
    EXPECT_EQ(facts.date_time_original, "2024:06:01 14:03:22");
    EXPECT_EQ(facts.offset_time_original, "+02:00");
    EXPECT_EQ(facts.make, "Canon");
    EXPECT_EQ(facts.model, "Canon EOS R5");
    // The position without its sign, and the letter that gives it.
    ASSERT_TRUE(facts.latitude && facts.longitude);
    EXPECT_NEAR(*facts.latitude, 33.8688, 1e-9);
    EXPECT_EQ(facts.latitude_ref, "S");
    EXPECT_NEAR(*facts.longitude, 151.2093, 1e-9);
    EXPECT_EQ(facts.longitude_ref, "E");
}

TEST(MediaPictures, NoFactsFromAPictureWithoutThemOrAFileThatIsNone) {
    test_support::TempDir dir;
    const std::string taken = test_support::read_file(kTaken);
    ::mkfifo((dir.path() / "fifo.jpg").c_str(), 0600);
    fs::create_directory(dir.path() / "folder.jpg");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"words.png", test_support::png_of(test_support::text_bitmap({"no metadata"}))},
        {"cut.jpg", taken.substr(0, 200)},  // cut inside its Exif
        {"empty.jpg", ""},
        {"words.jpg", "just words, not a picture"},
        {"document.jpg", test_support::pdf_of({{.lines = {"a PDF"}}})},
        {"fifo.jpg", {}},
        {"folder.jpg", {}},
        {"missing.jpg", {}},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        if (!fs::exists(file) && std::string_view(c.name) != "missing.jpg")
            test_support::write_file(file, c.bytes);
        EXPECT_EQ(mac::pictures().facts(file), mac::ImageFacts{}) << c.name;
    }
}

TEST(MediaText, ReadsLinesWithBoxesFromTheBottomLeft) {
    auto& recognition = mac::text_recognition();
    const auto supported = recognition.supported();
    EXPECT_NE(std::ranges::find(supported, "en-US"), supported.end());
    EXPECT_NE(std::ranges::find(supported, "ko-KR"), supported.end());

    const mac::Bitmap words = test_support::text_bitmap({"The quick brown fox", "jumps over the lazy dog"});
    for (const std::vector<std::string>& languages : {std::vector<std::string>{"en-US"}, {"ko-KR", "en-US"}}) {
        const auto lines = recognition.recognise(words, languages, 60s);
        ASSERT_TRUE(lines) << lines.error();
        ASSERT_EQ(lines->size(), 2u);
        const auto& top = (*lines)[0];
        const auto& bottom = (*lines)[1];
        EXPECT_EQ(top.text, "The quick brown fox");
        EXPECT_EQ(bottom.text, "jumps over the lazy dog");
        // The first line is the higher one, counted from the bottom; both run left to right.
        EXPECT_GT(top.y, bottom.y);
        for (const auto& line : *lines) {
            EXPECT_GT(line.x, 0.0);
            EXPECT_LT(line.x + line.w, 1.0);
            EXPECT_GT(line.h, 0.0);
            EXPECT_GT(line.dx, 0.0);
            EXPECT_LT(std::abs(line.dy), 0.01);
        }
    }
    EXPECT_FALSE(recognition.recognise(words, {"xx-XX"}, 60s));
    EXPECT_FALSE(recognition.recognise(words, {}, 60s));
    EXPECT_FALSE(recognition.recognise(mac::Bitmap{.width = 5, .height = 5, .bands = 3}, {"en-US"}, 60s));
}

TEST(MediaPdf, OpensReadsDrawsAndTellsLockedFromProtected) {
    test_support::TempDir dir;
    const std::string plain =
        test_support::pdf_of({{.lines = {"First page words"}}, {.lines = {"Second (page)"}}}, true);
    const fs::path file = test_support::write_file(dir.path() / "plain.pdf", plain);
    const auto document = mac::pdf_documents().open(file);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->locked());
    EXPECT_FALSE(document->encrypted());
    ASSERT_EQ(document->count(), 2u);
    EXPECT_EQ(std::string(document->text(0)).substr(0, 16), "First page words");
    EXPECT_TRUE(document->text(1).starts_with("Second (page)"));
    EXPECT_EQ(document->text(5), "");
    const mac::PdfBox box = document->box(0);
    EXPECT_EQ(std::tuple(box.width, box.height, box.rotation), std::tuple(612.0, 792.0, 0));
    const auto drawn = document->draw(0, 306, 396);
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(std::tuple(drawn->width, drawn->height, drawn->bands), std::tuple(306u, 396u, 3u));
    // The words stand once, at the page's top left: some ink there, none in the right half.
    std::size_t inked_left = 0, inked_right = 0;
    for (std::uint32_t y = 0; y < drawn->height; ++y)
        for (std::uint32_t x = 0; x < drawn->width; ++x)
            if (drawn->pixels[(std::size_t{y} * drawn->width + x) * 3] < 128)
                ++(x < drawn->width / 2 ? inked_left : inked_right);
    EXPECT_GT(inked_left, 0u);
    EXPECT_EQ(inked_right, 0u);
    EXPECT_FALSE(document->draw(2, 10, 10));

    const auto widgets = document->widgets(0);
    ASSERT_EQ(widgets.size(), 2u);
    EXPECT_EQ(std::tie(widgets[0].type, widgets[0].name, widgets[0].value),
              std::tuple(std::string("/Tx"), std::string("Name"), std::string("Ann")));
    EXPECT_EQ(std::tie(widgets[1].type, widgets[1].control, widgets[1].state_name),
              std::tuple(std::string("/Btn"), std::string("checkbox"), std::string("Yes")));
    EXPECT_TRUE(widgets[1].on);
    EXPECT_TRUE(document->widgets(1).empty());

    const fs::path locked =
        test_support::write_file(dir.path() / "locked.pdf", test_support::encrypted(plain, "user", "owner"));
    const auto closed = mac::pdf_documents().open(locked);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->locked());
    EXPECT_EQ(closed->count(), 0u);
    EXPECT_TRUE(closed->widgets(0).empty());

    const fs::path owned =
        test_support::write_file(dir.path() / "owned.pdf", test_support::encrypted(plain, "", "owner"));
    const auto open = mac::pdf_documents().open(owned);
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->locked());
    EXPECT_TRUE(open->encrypted());
    EXPECT_TRUE(open->text(0).starts_with("First page words"));

    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"empty.pdf", ""},
             {"words.pdf", "not a PDF at all"},
             {"picture.pdf", test_support::png_claiming(10, 10)}}) {
        EXPECT_FALSE(mac::pdf_documents().open(test_support::write_file(dir.path() / name, bytes))) << name;
    }
    ::mkfifo((dir.path() / "fifo.pdf").c_str(), 0600);
    EXPECT_FALSE(mac::pdf_documents().open(dir.path() / "fifo.pdf"));
}

}  // namespace
