#include "computer/apps/figma.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plugins/mac.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps::figma {
namespace {

namespace fs = std::filesystem;
using base::Json;

// A design tab of the key, titled as given.
Json tab(std::string_view key, std::string_view title) {
    return Json{
        {"editorType", "design"}, {"title", title}, {"path", fmt::format("/design/{}/{}", key, title)}};
}
Json viewed(Json one, Json at) {
    one["lastViewedAt"] = std::move(at);
    return one;
}
Json closed(Json one, Json at) {
    one["dateClosed"] = std::move(at);
    return one;
}

std::vector<std::string> keys(const std::vector<File>& files) {
    std::vector<std::string> out;
    for (const auto& one : files)
        out.push_back(one.key);
    return out;
}

// Figma's settings in a home folder of the test's own.
class KnownFiles : public ::testing::Test {
protected:
    void write_bytes(std::string_view bytes) {
        fs::create_directories(settings_.parent_path());
        test_support::write_file(settings_, bytes);
    }
    void write(const Json& settings) { write_bytes(settings.dump()); }

    test_support::TempDir temp_;
    test_support::ScopedEnv home_{"HOME", temp_.path().string()};
    const fs::path settings_ = plugins::mac::figma_settings(temp_.path());
};

TEST_F(KnownFiles, OpenTabsNewestFirstEachKeyOnceWithUntimedTabsLast) {
    write(Json{
        {"windows",
         {{{"tabs", {tab("Untimed1", "A"), viewed(tab("Same", "Older"), 100), viewed(tab("Mid", "M"), 150)}}},
          {{"tabs",
            {viewed(tab("Same", "Newer"), 200), tab("Untimed2", "B"), viewed(tab("Fraction", "F"), 300.5)}}},
          {{"tabs", "not a list"}}}}});
    const auto files = read();
    ASSERT_TRUE(files);
    EXPECT_EQ(keys(files->open),
              (std::vector<std::string>{"Same", "Mid", "Untimed1", "Untimed2", "Fraction"}));
    EXPECT_EQ(files->open.front().title, "Newer");
    EXPECT_TRUE(files->closed.empty());
}

TEST_F(KnownFiles, ClosedTabsSkipOpenKeysRepeatsAndStopAtThirty) {
    Json history = Json::array();
    history.push_back(closed(tab("Open", "Still open"), 9'000'000));
    history.push_back(closed(tab("Twice", "Older copy"), 1'000));
    history.push_back(closed(tab("Twice", "Newer copy"), 2'000));
    for (int i = 0; i < 45; ++i)
        history.push_back(closed(tab(fmt::format("K{}", i), "T"), 5'000'000 - i * 1'000));
    // Between equal times, and among tabs without one, the later in the history comes first.
    history.push_back(tab("NoTimeA", "N"));
    history.push_back(tab("NoTimeB", "N"));
    write(Json{{"windows", {{{"tabs", {tab("Open", "Open")}}}}}, {"sharedTabHistory", history}});

    const auto files = read();
    ASSERT_TRUE(files);
    ASSERT_EQ(files->closed.size(), kMostClosed);
    EXPECT_EQ(files->closed.front().key, "K0");
    EXPECT_EQ(files->closed.back().key, "K29");
    EXPECT_EQ(keys(files->open), std::vector<std::string>{"Open"});

    write(Json{{"sharedTabHistory",
                {closed(tab("Twice", "Older copy"), 1'000), closed(tab("Twice", "Newer copy"), 2'000),
                 closed(tab("Tie1", "T"), 2'000), tab("NoTimeA", "N"), tab("NoTimeB", "N")}}});
    EXPECT_EQ(keys(read()->closed), (std::vector<std::string>{"Tie1", "Twice", "NoTimeB", "NoTimeA"}));
    EXPECT_EQ(read()->closed[1].title, "Newer copy");
}

TEST_F(KnownFiles, NoSettingsIsNoneAndBrokenSettingsAreEmpty) {
    EXPECT_EQ(read(), std::nullopt);
    write_bytes("{\"windows\": [");
    EXPECT_EQ(read(), Files{});
    write_bytes("[1, 2]");
    EXPECT_EQ(read(), Files{});
}

TEST(FigmaFile, IsADesignTabWithATitleAndAFilesPath) {
    const std::string key64(64, 'k');
    const struct {
        const char* what;
        Json tab;
        std::optional<File> file;
    } cases[] = {
        {"a query cut off",
         {{"editorType", "design"}, {"title", "  Plan "}, {"path", "/file/AbC123/Plan?node-id=1-2"}},
         File{"Plan", "https://www.figma.com/file/AbC123/Plan", "AbC123"}},
        {"dev mode, a fragment, no name",
         {{"editorType", "dev_handoff"}, {"title", "Q3"}, {"path", "/design/Zz9#x"}},
         File{"Q3", "https://www.figma.com/design/Zz9", "Zz9"}},
        {"a key of 64",
         {{"editorType", "design"}, {"title", "L"}, {"path", "/file/" + key64}},
         File{"L", "https://www.figma.com/file/" + key64, key64}},
        {"a whiteboard", {{"editorType", "whiteboard"}, {"title", "Board"}, {"path", "/board/AbC123/B"}}, {}},
        {"no kind", {{"title", "Plan"}, {"path", "/file/AbC123/Plan"}}, {}},
        {"an empty title",
         {{"editorType", "design"}, {"title", " \u00A0"}, {"path", "/file/AbC123/Plan"}},
         {}},
        {"a prototype", {{"editorType", "design"}, {"title", "Plan"}, {"path", "/proto/AbC123/Plan"}}, {}},
        {"a key of 65", {{"editorType", "design"}, {"title", "Plan"}, {"path", "/file/" + key64 + "k"}}, {}},
        {"a key with a dash",
         {{"editorType", "design"}, {"title", "Plan"}, {"path", "/file/Ab-12/Plan"}},
         {}},
        {"no key", {{"editorType", "design"}, {"title", "Plan"}, {"path", "/file//Plan"}}, {}},
        {"no slash first", {{"editorType", "design"}, {"title", "Plan"}, {"path", "file/AbC123"}}, {}},
        {"a path of another type", {{"editorType", "design"}, {"title", "Plan"}, {"path", 7}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file(c.tab), c.file) << c.what;
}

TEST(FigmaClosedAt, ReadsMillisecondsAndFigmasEnglishDates) {
    // 2024-03-05 12:30:00 UTC.
    constexpr std::int64_t kAt = 1'709'641'800;
    const struct {
        Json value;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {kAt * 1000 + 999, kAt},
        {static_cast<double>(kAt * 1000) + 0.5, kAt},
        {"Tue Mar 05 2024 14:30:00 GMT+0200 (Central European Standard Time)", kAt},
        {"Tue Mar 5 2024 07:30:00 GMT-0500 (Eastern Standard Time)", kAt},
        {"Mon Mar 4 2024 36:30:00 GMT+0000", kAt},             // hours run on into the next day
        {"Fri Feb 30 2024 12:30:00 GMT+0000", 1'709'296'200},  // past the month's end: 1 March
        {"Tue Mar 05 2024 GMT+0200 (Central European Standard Time)", std::nullopt},  // no time
        {"Tue MAR 05 2024 14:30:00 GMT+0200", std::nullopt},
        {"Tue Mar 32 2024 14:30:00 GMT+0200", std::nullopt},
        {"Tue Mar 05 2024 14:30 GMT+0200", std::nullopt},
        {"Tue Mar 05 2024 14:30:00 UTC+0200", std::nullopt},
        {"Tue Mar 05 2024 14:30:00 GMT+02:00", std::nullopt},
        {"Tue  Mar 05 2024 14:30:00 GMT+0200", std::nullopt},  // a double space shifts every part
        {true, std::nullopt},
        {Json::array({kAt}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closed_at(c.value), c.seconds) << c.value.dump();
}

TEST(FigmaLink, TakesOnlyAFigmaFilesLinkAndMakesItWhole) {
    const auto made = link("  https://figma.com/design/AbC123/Q3-Plan%20final?node-id=1 ");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, (Link{"https://www.figma.com/design/AbC123/Q3-Plan%20final?node-id=1", "AbC123",
                           "Q3 Plan final"}));
    EXPECT_EQ(link("https://www.figma.com/file/Zz9?x=1#y"),
              (Link{"https://www.figma.com/file/Zz9?x=1#y", "Zz9", std::nullopt}));
    EXPECT_EQ(link("https://www.figma.com/file/Zz9/-%2D-/more")->name, std::nullopt);
    EXPECT_EQ(link("https://www.figma.com/file/Zz9/Caf%C3%A9-%FF")->name, "Caf\u00e9 \uFFFD");

    const std::string long_link = "https://www.figma.com/board/" + std::string(200, 'x');
    const struct {
        std::string given, quoted;
    } refused[] = {
        {"https://www.figma.com/board/AbC123/B", "https://www.figma.com/board/AbC123/B"},
        {"https://www.figma.com/design/AbC123/Q3 Plan", "https://www.figma.com/design/AbC123/Q3 Plan"},
        {"https://www.figma.com/design/AbC123/Q3\u00A0Plan",
         "https://www.figma.com/design/AbC123/Q3\u00A0Plan"},
        {"https://www.figma.com/design/AbC123/<b>", "https://www.figma.com/design/AbC123/<b>"},
        {"https://www.figma.com/design/AbC123/a\u0085b", "https://www.figma.com/design/AbC123/a\u0085b"},
        {"https://www.figma.com/design/AbC123/it's", "https://www.figma.com/design/AbC123/it's"},
        {"https://www.figma.com.evil.example/design/AbC123",
         "https://www.figma.com.evil.example/design/AbC123"},
        {"https://example.com/design/AbC123", "https://example.com/design/AbC123"},
        {"http://www.figma.com/design/AbC123", "http://www.figma.com/design/AbC123"},
        {"https://www.figma.com/design/", "https://www.figma.com/design/"},
        {long_link, long_link.substr(0, 120)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(
            link(c.given).error(),
            "Only a Figma file's link opens this way \u2014 https://www.figma.com/design/\u2026 \u2014 not "
            "\u201c" +
                c.quoted + "\u201d.")
            << c.given;
    }
}

TEST(FigmaSameName, ComparesLettersAndDigitsOnlyWithoutCase) {
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"Q3 Plan — final", "q3-plan final", true},
        {"ÉTÉ 2024", "été2024", true},
        {"Straße", "STRASSE", false},  // lower-casing folds case, not spelling
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", true},  // the final sigma of the capitals
        {"Plan", "Plan B", false},
        {"—", "-", false},  // nothing to compare is never the same
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(same_name(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST_F(KnownFiles, NameOfTakesAKnownTitleElseTheLinksName) {
    const Link named{"https://www.figma.com/design/AbC123/Q3-Plan", "AbC123", "Q3 Plan"};
    const Link unnamed{"https://www.figma.com/design/Zz9", "Zz9", std::nullopt};
    EXPECT_EQ(name_of(named, read()), "Q3 Plan");
    EXPECT_EQ(name_of(unnamed, read()), std::nullopt);

    write(Json{{"windows", {{{"tabs", {tab("Other", "Other")}}}}},
               {"sharedTabHistory", {tab("AbC123", "Quarterly plan"), tab("Zz9", "Closed")}}});
    EXPECT_EQ(name_of(named, read()), "Quarterly plan");
    EXPECT_EQ(name_of(unnamed, read()), "Closed");
    const Files both{{File{"Open title", "", "AbC123"}}, {File{"Closed title", "", "AbC123"}}};
    EXPECT_EQ(name_of(named, both), "Open title");
}

}  // namespace
}  // namespace computer::apps::figma
