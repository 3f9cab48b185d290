#include "computer/recognise.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/kept.hpp"
#include "computer/scripts/picture.hpp"
#include "support/stand_ins.hpp"

namespace computer::recognise {
namespace {

namespace fs = std::filesystem;
using base::Json;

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

// A member's home holding x.png; `osascript` is the stand-in.
class PictureWords : public testing::Test {
protected:
    PictureWords() {
        computer_.update([this](Config& config) {
            config.enabled = true;
            config.folders = {home_.string()};
        });
        picture_ = test_support::write_file(home_ / "x.png", "picture bytes");
    }
    void says(std::string out, int exit = 0, std::string err = "") {
        stand_in_.answer({{.exit = exit, .out = std::move(out), .err = std::move(err)}});
    }
    std::expected<Json, std::string> reads(std::string_view path = "~/x.png") {
        return picture(computer_, computer_.snapshot().folders, path);
    }
    std::optional<std::string> known() const { return computer_.read().find(picture_.string()); }

    test_support::TempDir dir_;
    const fs::path home_ = fs::canonical(dir_.path());
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    Computer computer_{home_ / "computer.json", Config{}};
    fs::path picture_;
    test_support::StandIn stand_in_{{"osascript"}};
};

TEST_F(PictureWords, TheProgramCarriesTheRecognitionPartThenThePicturePart) {
    const std::string vision =
        test_support::read_file(fs::path{WENLOX_SOURCE} / "src/computer/scripts/vision.js");
    const std::string part =
        test_support::read_file(fs::path{WENLOX_SOURCE} / "src/computer/scripts/picture.js");
    EXPECT_TRUE(scripts::picture.starts_with(vision));
    EXPECT_TRUE(scripts::picture.ends_with(part));
}

TEST_F(PictureWords, TheWordsAreReadOnThisMacRecordedAndWitnessed) {
    says(R"({"lines":[{"t":"Hello","x":0.1,"y":0.5,"w":0.2,"h":0.1,"dx":1,"dy":0},
                     {"t":"there","x":0.1,"y":0.2,"w":0.2,"h":0.1,"dx":1,"dy":0}],
             "languages":["en-US"],"missing":["en-US"]})");
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(stand_in_.calls(),
              (std::vector<std::vector<std::string>>{
                  {"-l", "JavaScript", "-e", std::string(scripts::picture), picture_.string()}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "content", "note", "witness"}));
    EXPECT_EQ((*answer)["receipt"], "Read the words in x.png, recognised on this Mac.");
    EXPECT_EQ((*answer)["content"], "Hello\nthere");
    EXPECT_EQ(
        (*answer)["note"],
        "The words in the picture, line by line as they are read, recognised on this Mac \u2014 none of it "
        "left the Mac. Recognised words can hold a mistake. How it looks (its layout, what it shows) is "
        "seen: See it.");
    EXPECT_EQ((*answer)["witness"].size(), 1u);
    EXPECT_TRUE(known());
}

TEST_F(PictureWords, APictureWithoutWordsIsReadAndTheKoreanSuffixFollowsWhatIsMissing) {
    const std::string korean =
        " This Mac's text recognition has no Korean (macOS 13 and later have it), so Korean words in it are "
        "not read.";
    struct Case {
        const char* missing;
        std::string suffix;
    };
    for (const auto& c :
         std::vector<Case>{{"[]", ""}, {R"(["en-US"])", ""}, {R"(["ko-KR","en-US"])", korean}}) {
        says(std::string(R"({"lines":[{"t":"  "}],"languages":[],"missing":)") + c.missing + "}");
        const auto answer = reads();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["receipt"], "Read x.png: it has no words in it.");
        EXPECT_EQ((*answer)["note"],
                  "x.png has no words in it \u2014 See it to know what it shows." + c.suffix)
            << c.missing;
        EXPECT_FALSE(answer->contains("content"));
    }
}

TEST_F(PictureWords, ManyWordsAreCutWithAMessage) {
    const std::string words(kMostShown + 10, 'w');
    says(R"({"lines":[{"t":")" + words + R"("}],"missing":[]})");
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["content"], std::string(kMostShown, 'w'));
    EXPECT_EQ((*answer)["truncated"], true);
    EXPECT_EQ((*answer)["message"], "Showing the first 100000 characters of its words.");
}

TEST_F(PictureWords, AReadThatFailsSaysWhyAndRecordsNothing) {
    struct Case {
        std::string out;
        int exit;
        std::string err;
        std::string path;
        std::string refusal;
    };
    fs::create_directory(home_ / "shots.png");
    const std::vector<Case> cases = {
        {R"({"failed":"unreadable"})", 0, "", "~/x.png",
         "Nothing was read: x.png could not be opened as a picture."},
        {"not json", 0, "", "~/x.png", "Nothing was read: macOS could not read the words in x.png."},
        {"", 1, "Vision broke", "~/x.png",
         "Nothing was read: macOS could not read the words in x.png (Vision broke)."},
        {"{}", 0, "", "~/shots.png", "shots.png is a folder, not a picture."},
    };
    for (const auto& c : cases) {
        says(c.out, c.exit, c.err);
        const auto answer = reads(c.path);
        ASSERT_FALSE(answer) << c.refusal;
        EXPECT_EQ(answer.error(), c.refusal);
    }
    EXPECT_FALSE(known());
}

TEST_F(PictureWords, TheDispatcherAndTheKeptReaderComeHereAndOnlyTheActIsRecorded) {
    says(R"({"lines":[{"t":"Hi"}],"missing":[]})");
    const auto kept = kept::picture_at(computer_, picture_, 0);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ((*kept)["content"], "Hi");
    EXPECT_FALSE(kept->contains("witness"));
    EXPECT_FALSE(known());

    const Json answer = acts::perform(
        computer_, {{"name", "ComputerReadFile"}, {"arguments", {{"path", picture_.string()}}}});
    EXPECT_EQ(answer["receipt"], "Read the words in x.png, recognised on this Mac.");
    EXPECT_TRUE(known());
}

// This build has no osascript: nothing is read.
TEST(PictureHere, WithoutTheScriptRunnerNoWordsAreRead) {
    test_support::TempDir dir;
    const fs::path home = fs::canonical(dir.path());
    const fs::path shot = test_support::write_file(home / "x.png", "bytes");
    Computer computer{home / "computer.json", Config{}};
    const auto answer = picture_at(computer, shot);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(
        answer.error().starts_with("Nothing was read: macOS could not read the words in x.png (Could "
                                   "not reach the app: "))
        << answer.error();
}

}  // namespace
}  // namespace computer::recognise
