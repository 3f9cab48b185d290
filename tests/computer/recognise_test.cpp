#include "computer/recognise.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "computer/acts/pictures.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/kept.hpp"
#include "computer/recognise/recording.hpp"
#include "support/fake_media.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::recognise {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The Mac's words for where text and speech are recognised, and this computer's, where tesseract reads the
// words in pictures and nothing hears a recording; the tests below read this build's.
TEST(RecognitionWords, TheMacsWordsStandBesideThisComputers) {
    const struct {
        base::Worded kept;
        base::Worded expected;
    } cases[] = {
        {kRunFaileds,
         {"Nothing was read: macOS could not read the words in {} ({}).",
          "Nothing was read: tesseract, this computer's text recognition, could not read the words in {} "
          "({})."}},
        {kNotes,
         {"The words in the picture, line by line as they are read, recognised on this {} \u2014 none of it "
          "left the {}. Recognised words can hold a mistake. How it looks (its layout, what it shows) is "
          "seen: See it.{}",
          "The words in the picture, line by line as they are read, recognised by tesseract on this {} "
          "\u2014 none of it left the {}. Recognised words can hold a mistake. How it looks (its layout, "
          "what it shows) is seen: See it.{}"}},
        {kNoKoreans,
         {" This Mac's text recognition has no Korean (macOS 13 and later have it), so Korean words in it "
          "are not read.",
          " This computer's text recognition has no Korean (its tesseract has no Korean data installed), so "
          "Korean words in it are not read."}},
        {kPlaces, {"Mac", "computer"}},
        {kRestricteds,
         {"Nothing was read: speech recognition is restricted on this Mac (by its administrator or Screen "
          "Time), so {} cannot be heard here.",
          "Nothing was read: this computer has no speech recognition, so {} cannot be heard here."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, c.expected) << c.expected.on_mac;
}

TEST(ReadingOrder, RowsTopToBottomAsTheTextRuns) {
    struct Case {
        const char* what;
        Json lines;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"two lines at one height make one row, left to right, two spaces apart",
         Json::parse(R"([{"t":"world","x":0.5,"y":0.5,"w":0.2,"h":0.1,"dx":0.2,"dy":0},
                         {"t":"hello","x":0.1,"y":0.5,"w":0.2,"h":0.1,"dx":0.2,"dy":0}])"),
         {"hello  world"}},
        {"lower by less than half the smaller height stays in the row",
         Json::parse(R"([{"t":"a","x":0.1,"y":0.50,"w":0.2,"h":0.1,"dx":1,"dy":0},
                         {"t":"b","x":0.5,"y":0.46,"w":0.2,"h":0.1,"dx":1,"dy":0}])"),
         {"a  b"}},
        {"lower by more starts a new row below",
         Json::parse(R"([{"t":"low","x":0.5,"y":0.30,"w":0.2,"h":0.1,"dx":1,"dy":0},
                         {"t":"top","x":0.1,"y":0.50,"w":0.2,"h":0.1,"dx":1,"dy":0}])"),
         {"top", "low"}},
        {"text running bottom to top is read in its own order",
         Json::parse(R"([{"t":"second","x":0.6,"y":0.1,"w":0.1,"h":0.5,"dx":0,"dy":0.5},
                         {"t":"first","x":0.2,"y":0.1,"w":0.1,"h":0.5,"dx":0,"dy":0.5}])"),
         {"first", "second"}},
        {"blank and missing texts are dropped, the rest trimmed",
         Json::parse(R"([{"t":"  ","y":0.9,"h":0.1},{"y":0.8,"h":0.1},{"t":7,"y":0.7,"h":0.1},
                         {"t":" kept ","y":0.5,"h":0.1}])"),
         {"kept"}},
        {"missing numbers count as 0",
         Json::parse(R"([{"t":"b","x":"far"},{"t":"a","y":0.5,"h":0.1}])"),
         {"a", "b"}},
        {"equal across keeps the script's order",
         Json::parse(R"([{"t":"one","x":0.3,"y":0.5,"w":0,"h":0},{"t":"two","x":0.3,"y":0.5,"w":0,"h":0}])"),
         {"one", "two"}},
        {"no list at all", Json{{"t", "x"}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_reading_order(c.lines), c.rows) << c.what;
}

TEST(ReadingOrder, CutAtTheMostShown) {
    const std::string long_text(kMostShown + 5, 'a');
    EXPECT_EQ(clipped(long_text), std::pair(std::string(kMostShown, 'a'), true));
    EXPECT_EQ(clipped("\u00e9t\u00e9"), std::pair(std::string("\u00e9t\u00e9"), false));
}

TEST(Languages, ChosenAmongWhatTheRecognitionHasInTheWantedOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> supported;
        std::vector<std::string> wanted;
        std::vector<std::string> use;
        std::vector<std::string> missing;
    };
    const std::vector<Case> cases = {
        {"the same code first, each once",
         {"en-US", "ko-KR"},
         {"ko-KR", "en-US", "ko-KR"},
         {"ko-KR", "en-US"},
         {}},
        {"the same language and second part",
         {"zh-Hans", "zh-Hant"},
         {"zh-Hant-TW"},
         {"zh-Hant"},
         {"ko-KR", "en-US"}},
        {"else the same language", {"de-DE", "en-US"}, {"de-AT", "en-GB"}, {"de-DE", "en-US"}, {"ko-KR"}},
        {"a language it does not read is left out", {"en-US"}, {"fr", "en-US"}, {"en-US"}, {"ko-KR"}},
        {"nothing supported", {}, {"en-US"}, {}, {"ko-KR", "en-US"}},
    };
    for (const auto& c : cases) {
        const Languages chosen = choose_languages(c.supported, c.wanted);
        EXPECT_EQ(chosen.use, c.use) << c.what;
        EXPECT_EQ(chosen.missing, c.missing) << c.what;
    }
    for (const char* wide : {"ko-KR", "ja", "zh-Hans", "yue-HK", "ru-RU", "uk", "th-TH", "ar-SA", "ars"})
        EXPECT_TRUE(is_wide(wide)) << wide;
    for (const char* latin : {"en-US", "de", "kok", "fr-FR", "vi-VN"})
        EXPECT_FALSE(is_wide(latin)) << latin;
}

// A member's home holding x.png; the Mac's picture tool and text recognition are fakes.
class PictureWords : public testing::Test, protected test_support::GrantedHome {
protected:
    PictureWords() : GrantedHome({""}) {
        picture_ = test_support::write_file(home_ / "x.png", "picture bytes");
    }
    // The recognition finds these lines (text, x, y, w, h, running left to right).
    void finds(std::vector<::mac::TextLine> lines) { recognition_->lines = std::move(lines); }
    std::expected<Json, std::string> reads(std::string_view path = "~/x.png") {
        return picture(computer_, computer_.snapshot().folders, path);
    }
    std::optional<std::string> known() const { return computer_.read().find(picture_.string()); }

    fs::path picture_;
    test_support::Faked<::mac::Pictures, test_support::FakePictures> pictures_;
    test_support::Faked<::mac::TextRecognition, test_support::FakeTextRecognition> recognition_;
};

::mac::TextLine line(std::string text, double x, double y) {
    return {.text = std::move(text), .x = x, .y = y, .w = 0.2, .h = 0.1, .dx = 0.2, .dy = 0};
}

TEST_F(PictureWords, TheWordsAreReadOnThisMacRecordedAndWitnessed) {
    recognition_->preferred_languages = {"en-GB", "ko"};
    finds({line("there", 0.1, 0.2), line("Hello", 0.1, 0.5)});
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    // The picture is decoded in grey within the bounds, and read in Korean first, then English.
    ASSERT_EQ(pictures_->asked.size(), 1u);
    EXPECT_EQ(pictures_->asked[0].file, picture_);
    EXPECT_EQ(pictures_->asked[0].scaling.longest, kLongestRead);
    EXPECT_EQ(pictures_->asked[0].scaling.most_pixels, acts::kMostPixels);
    EXPECT_TRUE(pictures_->asked[0].grey);
    EXPECT_EQ(recognition_->asked, (std::vector<std::vector<std::string>>{{"ko-KR", "en-US"}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "content", "note", "witness"}));
    EXPECT_EQ((*answer)["receipt"], "Read the words in x.png, recognised on this computer.");
    EXPECT_EQ((*answer)["content"], "Hello\nthere");
    EXPECT_EQ(
        (*answer)["note"],
        "The words in the picture, line by line as they are read, recognised by tesseract on this computer "
        "\u2014 none of it left the computer. Recognised words can hold a mistake. How it looks (its layout, "
        "what it shows) is seen: See it.");
    EXPECT_EQ((*answer)["witness"].size(), 1u);
    EXPECT_TRUE(known());
}

TEST_F(PictureWords, APictureWithoutWordsIsReadAndTheKoreanSuffixFollowsWhatIsMissing) {
    const std::string korean =
        " This computer's text recognition has no Korean (its tesseract has no Korean data installed), so "
        "Korean words in it are not read.";
    struct Case {
        std::vector<std::string> supported;
        std::string suffix;
    };
    for (const auto& c : std::vector<Case>{{{"en-US", "ko-KR"}, ""}, {{"ko-KR"}, ""}, {{"en-US"}, korean}}) {
        recognition_->supported_languages = c.supported;
        finds({line("  ", 0.1, 0.5)});
        const auto answer = reads();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["receipt"], "Read x.png: it has no words in it.");
        EXPECT_EQ((*answer)["note"],
                  "x.png has no words in it \u2014 See it to know what it shows." + c.suffix)
            << c.supported.size();
        EXPECT_FALSE(answer->contains("content"));
    }
}

TEST_F(PictureWords, ManyWordsAreCutWithAMessage) {
    finds({line(std::string(kMostShown + 10, 'w'), 0, 0)});
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["content"], std::string(kMostShown, 'w'));
    EXPECT_EQ((*answer)["truncated"], true);
    EXPECT_EQ((*answer)["message"], "Showing the first 100000 characters of its words.");
}

TEST_F(PictureWords, AReadThatFailsSaysWhyAndRecordsNothing) {
    fs::create_directory(home_ / "shots.png");
    using ::mac::Unread;
    for (const Unread why : {Unread::not_a_picture, Unread::too_large, Unread::broken}) {
        pictures_->decode_answer = std::unexpected(::mac::PictureFailure{.why = why});
        EXPECT_EQ(reads(), std::unexpected("Nothing was read: x.png could not be opened as a picture."));
    }
    // Not read in time, for want of a free reader: nothing is said of the picture.
    pictures_->decode_answer = std::unexpected(::mac::PictureFailure{.why = Unread::late});
    EXPECT_EQ(reads(), std::unexpected("The app did not answer in time."));
    pictures_->decode_answer = ::mac::Bitmap{.width = 1, .height = 1, .bands = 1, .pixels = {0}};
    recognition_->lines = std::unexpected(std::string("it did not finish in time"));
    EXPECT_EQ(
        reads(),
        std::unexpected(
            "Nothing was read: tesseract, this computer's text recognition, could not read the words in "
            "x.png (it did not finish in time)."));
    EXPECT_EQ(reads("~/shots.png"), std::unexpected("shots.png is a folder, not a picture."));
    EXPECT_FALSE(known());
}

TEST_F(PictureWords, TheDispatcherAndTheKeptReaderComeHereAndOnlyTheActIsRecorded) {
    finds({line("Hi", 0, 0)});
    const auto kept = kept::picture_at(computer_, picture_, 0);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ((*kept)["content"], "Hi");
    EXPECT_FALSE(kept->contains("witness"));
    EXPECT_FALSE(known());

    const Json answer = agent::perform(
        computer_, {{"name", "ComputerReadFile"}, {"arguments", {{"path", picture_.string()}}}});
    EXPECT_EQ(answer["receipt"], "Read the words in x.png, recognised on this computer.");
    EXPECT_TRUE(known());
}

}  // namespace
}  // namespace computer::recognise
