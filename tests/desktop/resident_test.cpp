#include "desktop/resident.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "computer/core/switching.hpp"
#include "support/fake_app.hpp"
#include "support/stand_ins.hpp"

namespace desktop::resident {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::read_file;
using test_support::write_file;

using Arguments = std::vector<std::string>;

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class States : public ::testing::Test {
protected:
    void TearDown() override { computer::set_offer_login(nullptr); }

    fs::path folder() const { return dir.path() / "config" / "com.wenlox.desktop"; }
    fs::path file() const { return folder() / "resident.json"; }

    // Loads into a fresh application; whether it starts hidden, and the state registered.
    std::pair<bool, std::shared_ptr<Resident>> loaded(const Arguments& arguments = {"wenlox"}) {
        app = std::make_unique<test_support::FakeApp>();
        const bool hidden = load(*app, arguments, folder(), clock);
        return {hidden, app->state<Resident>()};
    }

    test_support::TempDir dir;
    base::ManualClock clock;
    std::unique_ptr<test_support::FakeApp> app;
};

TEST_F(States, ReadsResidentJsonOrTakesEverythingAsFalse) {
    const Notes none;
    const struct {
        std::string_view what;
        std::optional<std::string> file;
        Notes notes;
    } cases[] = {
        {"no file", std::nullopt, none},
        {"one key", R"({"icon_only": true})", {.icon_only = true}},
        {"all four, white space around",
         "\n {\"told_hidden\": true, \"offered_login\": true, \"start_hidden_once\": false, \"icon_only\": "
         "false} \n",
         {.told_hidden = true, .offered_login = true}},
        {"other keys ignored", R"({"told_hidden": true, "ticker": 3})", {.told_hidden = true}},
        {"a 1 for true", R"({"told_hidden": true, "icon_only": 1})", none},
        {"null for false", R"({"told_hidden": true, "icon_only": null})", none},
        {"a repeated key", R"({"icon_only": true, "icon_only": true})", none},
        {"trailing text", R"({"icon_only": true} x)", none},
        {"no object", "[true]", none},
        {"no JSON", "icon_only", none},
        {"empty", "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        if (c.file) write_file(file(), *c.file);
        const auto [hidden, resident] = loaded();
        ASSERT_NE(resident, nullptr);
        EXPECT_FALSE(hidden);
        EXPECT_EQ(resident->notes(), c.notes);
        EXPECT_EQ(resident->hidden_at(), std::nullopt);
        EXPECT_EQ(resident->path(), file());
        // Nothing is written at start: no file is made, and one that did not read stays as it was.
        if (c.file)
            EXPECT_EQ(read_file(file()), *c.file);
        else
            EXPECT_FALSE(fs::exists(folder()));
    }
}

TEST_F(States, AHiddenStartOnceIsTakenAndForgotten) {
    write_file(file(), R"({"told_hidden": true, "start_hidden_once": true, "icon_only": true})");
    const auto [hidden, resident] = loaded();
    EXPECT_TRUE(hidden);
    EXPECT_EQ(resident->hidden_at(), clock.now());
    EXPECT_EQ(resident->notes(), (Notes{.told_hidden = true, .icon_only = true}));
    EXPECT_EQ(read_file(file()),
              "{\n  \"told_hidden\": true,\n  \"offered_login\": false,\n  \"start_hidden_once\": false,\n"
              "  \"icon_only\": true\n}");
    // The next start is a shown one.
    EXPECT_FALSE(loaded().first);
}

TEST_F(States, OnlyTheWholeHiddenArgumentStartsHidden) {
    const struct {
        Arguments arguments;
        bool hidden;
    } cases[] = {
        {{"wenlox"}, false},
        {{"wenlox", "--hidden"}, true},
        {{"wenlox", "--hidden", "--share"}, true},
        {{"--hidden"}, true},
        {{"wenlox", "--hidden=x"}, false},
        {{"wenlox", "--hidden="}, false},
        {{"wenlox", "--Hidden"}, false},
        {{"wenlox", "-hidden"}, false},
        {{"wenlox", " --hidden"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto [hidden, resident] = loaded(c.arguments);
        EXPECT_EQ(hidden, c.hidden);
        EXPECT_EQ(resident->hidden_at(), c.hidden ? std::optional{clock.now()} : std::nullopt);
        EXPECT_FALSE(fs::exists(file()));
    }
}

TEST_F(States, ANoteRewritesTheWholeFileAndKeepsItsChangeWhenTheWriteFails) {
    const auto [hidden, resident] = loaded();
    resident->note([](Notes& notes) { notes.told_hidden = true; });
    resident->note([](Notes& notes) { notes.icon_only = !notes.icon_only; });
    EXPECT_EQ(read_file(file()),
              "{\n  \"told_hidden\": true,\n  \"offered_login\": false,\n  \"start_hidden_once\": false,\n"
              "  \"icon_only\": true\n}");
    // Made first here, the configuration folder and the one above it are the member's alone.
    for (const fs::path& made : {folder(), folder().parent_path()})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;

    // A file where the folder should be: nothing can be written, and nothing is said.
    fs::remove_all(folder());
    write_file(folder(), "in the way");
    resident->note([](Notes& notes) { notes.offered_login = true; });
    EXPECT_EQ(resident->notes(), (Notes{.told_hidden = true, .offered_login = true, .icon_only = true}));
    EXPECT_EQ(read_file(folder()), "in the way");
}

TEST_F(States, ARegisteredStateIsNeverReplaced) {
    const auto [hidden, first] = loaded();
    write_file(file(), R"({"icon_only": true})");
    load(*app, Arguments{"--hidden"}, folder(), clock);
    EXPECT_EQ(app->state<Resident>(), first);
    EXPECT_FALSE(first->notes().icon_only);
}

TEST(OneLine, MakesAnyTextOneShortLine) {
    const std::string forty(40, 'x');
    const struct {
        std::string text;
        std::size_t limit;
        std::string line;
    } cases[] = {
        {"  two\twords\n\nand more  ", 40, "two words and more"},
        {"a\x01"
         "b\x7f"
         "c\u0085d\u2003e",
         40, "a b c d e"},
        {std::string(50, 'y'), 40, std::string(39, 'y') + "\u2026"},
        {forty, 40, forty},
        {forty + " ", 40, forty},
        // Characters, not bytes: forty of two bytes each fit, and forty-one are cut by character.
        {repeated("\u00e9", 40), 40, repeated("\u00e9", 40)},
        {repeated("\u00e9", 41), 40, repeated("\u00e9", 39) + "\u2026"},
        // What is cut off ends in a space: it goes before the ellipsis.
        {std::string(38, 'z') + " and the rest", 40, std::string(38, 'z') + "\u2026"},
        {"", 40, ""},
        {" \t\n", 40, ""},
        {"ab", 1, "\u2026"},
        // Bytes that are not UTF-8 are mended before they are counted.
        {"a\xff"
         "b",
         40, "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(one_line(c.text, c.limit), c.line);
    }
}

TEST(Tidy, CleansTheLinesAndKeepsTheFirstSixLeft) {
    const std::vector<std::string> lines{"",    "\x01\x02", " \t ",  "four", " five ",
                                         "six", "seven",    "eight", "nine", "ten"};
    EXPECT_EQ(tidy(lines), (std::vector<std::string>{"four", "five", "six", "seven", "eight", "nine"}));
    EXPECT_EQ(tidy(std::vector<std::string>{std::string(45, 'q')}),
              std::vector<std::string>{std::string(39, 'q') + "\u2026"});
    EXPECT_TRUE(tidy(std::vector<std::string>{}).empty());
}

class Reports : public States {
protected:
    void SetUp() override {
        resident = loaded().second;
        app->handle_commands(commands::handler(*app));
    }
    std::shared_ptr<Resident> resident;
};

TEST_F(Reports, AReportIsFreshForLessThanTwoMinutes) {
    EXPECT_EQ(resident->counts(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    // The page's command keeps the report, its lines cleaned, and answers nothing.
    EXPECT_EQ(app->call("main", "resident_attention",
                        {{"needs", 2}, {"running", 3}, {"lines", {"  one\n", "", "two"}}}),
              Json(nullptr));
    EXPECT_EQ(resident->counts(), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
    clock.advance(std::chrono::milliseconds{119'999});
    EXPECT_EQ(resident->counts(), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
    EXPECT_EQ(resident->lines(), (std::vector<std::string>{"one", "two"}));
    clock.advance(std::chrono::milliseconds{1});
    EXPECT_EQ(resident->counts(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_TRUE(resident->lines().empty());

    // Only the next report replaces it; without lines it has none.
    EXPECT_EQ(app->call("main", "resident_attention", {{"needs", 0}, {"running", 1}}), Json(nullptr));
    EXPECT_EQ(resident->counts(), (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
    EXPECT_TRUE(resident->lines().empty());
}

TEST_F(Reports, TheIconAloneShowsNoLinesButKeepsTheCounts) {
    resident_attention(*resident, 1, 0, std::vector<std::string>{"waiting"});
    resident->note([](Notes& notes) { notes.icon_only = true; });
    EXPECT_TRUE(resident->lines().empty());
    EXPECT_EQ(resident->counts(), (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
    resident->note([](Notes& notes) { notes.icon_only = false; });
    EXPECT_EQ(resident->lines(), std::vector<std::string>{"waiting"});
}

TEST(Flat, TakesOnlySmallFlatMaps) {
    using Map = std::vector<std::pair<std::string, std::string>>;
    const auto entries = [](int count) {
        Map map;
        for (int i = 0; i < count; ++i)
            map.emplace_back("k" + std::to_string(i), "v");
        return map;
    };
    const struct {
        std::string_view what;
        Map map;
        bool flat;
    } cases[] = {
        {"empty", {}, true},
        {"12 entries", entries(12), true},
        {"13 entries", entries(13), false},
        {"letters, digits, - and _", {{"Ab-9_z", "x"}}, true},
        {"a key with a colon", {{"a:b", "x"}}, false},
        {"a key with a dot", {{"a.b", "x"}}, false},
        {"an empty key", {{"", "x"}}, false},
        {"a 32-byte key", {{std::string(32, 'k'), "x"}}, true},
        {"a 33-byte key", {{std::string(33, 'k'), "x"}}, false},
        {"a non-ASCII key", {{"caf\u00e9", "x"}}, false},
        {"an empty value", {{"a", ""}}, true},
        {"a 200-byte value", {{"a", std::string(200, 'v')}}, true},
        {"a 201-byte value", {{"a", std::string(201, 'v')}}, false},
        {"a value with a tab", {{"a", "x\ty"}}, false},
        {"a value with DEL", {{"a", "x\x7fy"}}, false},
        {"a value with U+0085", {{"a", "x\u0085y"}}, false},
        {"a value with U+00A0", {{"a", "x\u00a0y"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(flat(c.map), c.flat);
    }
}

}  // namespace
}  // namespace desktop::resident
