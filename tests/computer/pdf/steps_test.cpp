#include "computer/pdf/steps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/stand_ins.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Pages = std::vector<std::uint64_t>;

std::vector<std::uint64_t> counted(std::uint64_t first, std::uint64_t last) {
    Pages pages;
    for (std::uint64_t page = first; page <= last; ++page)
        pages.push_back(page);
    return pages;
}

TEST(PdfPageAddress, NamesPagesAsTheReadPrintedThem) {
    struct Case {
        Json value;
        std::optional<Pages> pages;
    };
    const std::vector<Case> cases = {
        {"page 2", Pages{2}},
        {"pages 3-5", Pages{3, 4, 5}},
        {"Pages 1, 3 and 7", Pages{1, 3, 7}},
        {"[page 4]", Pages{4}},
        {" [[ PAGE 4 ]] ", Pages{4}},
        {"page2", Pages{2}},
        {"pages 2\u20134", Pages{2, 3, 4}},
        {"pages 2 - 4", std::nullopt},
        {"pages 7, 2,2", Pages{7, 2, 2}},
        {"page +3", Pages{3}},
        {"page 0", Pages{0}},
        {"1-10001", counted(1, 10'001)},
        {3, Pages{3}},
        {0, Pages{0}},
        {"p4", std::nullopt},
        {"page two", std::nullopt},
        {"5-3", std::nullopt},
        {"-2", std::nullopt},
        {"1-10002", std::nullopt},
        {"1-2-3", std::nullopt},
        {"page", std::nullopt},
        {"and", std::nullopt},
        {"", std::nullopt},
        {"page 18446744073709551616", std::nullopt},
        {"page ++3", std::nullopt},
        {-1, std::nullopt},
        {2.0, std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {Json::array({2}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pages_of(c.value), c.pages) << c.value.dump();
}

TEST(PdfTurnAngle, AMultipleOf90BroughtIntoOneTurn) {
    struct Case {
        Json by;
        std::optional<std::uint64_t> angle;
    };
    const std::vector<Case> cases = {
        {90, 90},
        {180, 180},
        {270, 270},
        {-90, 270},
        {450, 90},
        {-450, 270},
        {360, std::nullopt},
        {0, std::nullopt},
        {45, std::nullopt},
        {-360, std::nullopt},
        // Anything but a whole number within the signed 64-bit range turns by 90.
        {nullptr, 90},
        {180.0, 90},
        {"180", 90},
        {Json::parse("1e2"), 90},
        {Json::parse("18446744073709551615"), 90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(angle_of(c.by), c.angle) << c.by.dump();
}

// A member's home, granted, holding the other PDF and a Word file; and a folder outside it.
class PdfSteps : public testing::Test {
protected:
    std::expected<Json, std::string> made(const Json& arguments) {
        return steps({home_.string()}, arguments);
    }
    Json one(const Json& step) { return Json{{"edits", Json::array({step})}}; }

    test_support::TempDir dir_;
    const fs::path home_ = fs::canonical(dir_.path()) / "home";
    const fs::path other_ = test_support::write_file(home_ / "Other.pdf", "%PDF");
    const fs::path letter_ = test_support::write_file(home_ / "Letter.docx", "PK");
    const fs::path outside_ = test_support::write_file(fs::canonical(dir_.path()) / "Elsewhere.pdf", "%PDF");
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
};

TEST_F(PdfSteps, EachStepAsTheScriptTakesIt) {
    struct Case {
        const char* what;
        Json arguments;
        Json steps;
    };
    const std::vector<Case> cases = {
        {"a turn of page 2 anticlockwise", one({{"op", "rotate_page"}, {"at", "page 2"}, {"by", -90}}),
         Json::parse(R"([{"op":"rotate","pages":[2],"by":270}])")},
        {"a turn without an angle, and one written 180.0",
         {{"edits",
           {{{"op", "rotate"}, {"at", "pages 1-2"}}, {{"op", "rotate_pages"}, {"at", 3}, {"by", 180.0}}}}},
         Json::parse(R"([{"op":"rotate","pages":[1,2],"by":90},{"op":"rotate","pages":[3],"by":90}])")},
        {"pages 3-5 removed with an empty new_string", one({{"at", "pages 3-5"}, {"new_string", ""}}),
         Json::parse(R"([{"op":"remove","pages":[3,4,5]}])")},
        {"the act's own step, from its anchor",
         {{"anchor", {{"at", "page 3"}}}, {"new_string", ""}},
         Json::parse(R"([{"op":"remove","pages":[3]}])")},
        {"a removal by name", one({{"op", "delete_pages"}, {"at", "Pages 1, 3 and 7"}}),
         Json::parse(R"([{"op":"remove","pages":[1,3,7]}])")},
        {"a move to place 0 goes to place 1", one({{"op", "move_page"}, {"at", "page 4"}, {"to", 0}}),
         Json::parse(R"([{"op":"move","page":4,"to":1}])")},
        {"a field through the act's anchor",
         {{"anchor", {{"at", "field:Full name"}}}, {"new_string", "Ann Lee"}},
         Json::parse(R"([{"op":"field","name":"Full name","value":"Ann Lee","old":""}])")},
        {"a field whatever the op says, with the value expected now",
         one({{"op", "rotate_page"},
              {"at", " [ field: Agree ] "},
              {"new_string", "on"},
              {"old_string", "off"}}),
         Json::parse(R"([{"op":"field","name":"Agree","value":"on","old":"off"}])")},
        {"an insertion without after goes to the front",
         one({{"op", "insert_pages"}, {"from", "~/Other.pdf"}}),
         Json{Json{{"op", "insert"},
                   {"after", 0},
                   {"from", other_.string()},
                   {"name", "Other.pdf"},
                   {"pages", nullptr}}}},
        {"an insertion without op, after page 2, of pages 1-3",
         one({{"after", "page 2"}, {"from", other_.string()}, {"pages", "1-3"}}),
         Json{Json{{"op", "insert"},
                   {"after", 2},
                   {"from", other_.string()},
                   {"name", "Other.pdf"},
                   {"pages", {1, 2, 3}}}}},
    };
    for (const auto& c : cases) {
        const auto steps = made(c.arguments);
        ASSERT_TRUE(steps) << c.what << ": " << steps.error();
        EXPECT_EQ(*steps, c.steps) << c.what;
        // The script takes the keys in this order.
        EXPECT_EQ(steps->dump(), c.steps.dump()) << c.what;
    }
}

TEST_F(PdfSteps, AStepThatDoesNotHoldRefusesTheWholeChange) {
    const std::string instructions(kStepInstructions);
    struct Case {
        const char* what;
        Json arguments;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"no steps", {{"edits", Json::array()}}, "No change was given."},
        {"remove on its own is no step", one({{"op", "remove"}, {"at", "page 3"}}),
         "'remove' is not a step a PDF takes. " + instructions},
        {"words are not rewritten", one({{"at", "page 3"}, {"new_string", "Hello"}}),
         "A PDF's words are not rewritten here: a page is turned, removed, moved or put in, and a form's "
         "field "
         "set. " +
             instructions},
        {"no new_string", one({{"at", "page 3"}}), instructions},
        {"an address that is none", one({{"at", "p3"}, {"new_string", ""}}), instructions},
        {"an anchor inside a list step is not read",
         one({{"anchor", {{"at", "page 3"}}}, {"new_string", ""}}), instructions},
        {"a field without new_string", one({{"at", "field:Full name"}}),
         "A field is set with new_string: {'at': 'field:Full name', 'new_string': '\u2026'}."},
        {"a turn without a page", one({{"op", "rotate_page"}, {"at", "two"}}),
         "A turn names its page: {'op': 'rotate_page', 'at': 'page 2', 'by': 90}."},
        {"a whole turn", one({{"op", "rotate_page"}, {"at", "page 2"}, {"by", 360}}),
         "A page turns by 90, 180 or 270 degrees, clockwise (-90 is anticlockwise)."},
        {"a turn by 45", one({{"op", "rotate_page"}, {"at", "page 2"}, {"by", 45}}),
         "A page turns by 90, 180 or 270 degrees, clockwise (-90 is anticlockwise)."},
        {"a removal without pages", one({{"op", "remove_page"}}),
         "A removal names its pages: {'at': 'page 3', 'new_string': ''}, or 'pages 3-5'."},
        {"a move of two pages", one({{"op", "move_page"}, {"at", "pages 2-3"}, {"to", 1}}),
         "A move is {'op': 'move_page', 'at': 'page 4', 'to': 2} \u2014 the page as you read it, and the "
         "place it goes to."},
        {"a move to no place", one({{"op", "move_page"}, {"at", "page 2"}, {"to", -1}}),
         "A move is {'op': 'move_page', 'at': 'page 4', 'to': 2} \u2014 the page as you read it, and the "
         "place it goes to."},
        {"an insertion after two pages",
         one({{"op", "insert_pages"}, {"after", "pages 1-2"}, {"from", "~/Other.pdf"}}),
         "Pages are put in after a page as you read it: 'after': 'page 2' ('page 0' is the front)."},
        {"an insertion from nowhere", one({{"op", "insert_page"}, {"after", 1}}),
         "Pages put in come from another PDF on their computer: {'op': 'insert_pages', 'after': 'page 2', "
         "'from': '~/\u2026/other.pdf'}."},
        {"an insertion from a Word file", one({{"op", "insert_pages"}, {"from", "~/Letter.docx"}}),
         "Letter.docx is not a PDF: pages are put in from a PDF."},
        {"an insertion of pages that are none",
         one({{"op", "insert_pages"}, {"from", "~/Other.pdf"}, {"pages", "all"}}),
         "Which of its pages: 'pages': '1-3' (none puts in all of it)."},
        {"a list whose second step does not hold",
         {{"edits", {{{"at", "page 1"}, {"new_string", ""}}, {{"op", "move"}, {"at", "page 2"}}}}},
         "'move' is not a step a PDF takes. " + instructions},
    };
    for (const auto& c : cases) {
        const auto steps = made(c.arguments);
        ASSERT_FALSE(steps) << c.what;
        EXPECT_EQ(steps.error(), c.refusal) << c.what;
    }
}

TEST_F(PdfSteps, PagesArePutInOnlyFromAPdfTheGuardLetsThrough) {
    const auto outside = made(one({{"op", "insert_pages"}, {"from", outside_.string()}}));
    ASSERT_FALSE(outside);
    EXPECT_NE(outside.error().find("is outside the folders they granted you"), std::string::npos)
        << outside.error();
    const auto missing = made(one({{"op", "insert_pages"}, {"from", "~/Gone.pdf"}}));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("does not exist"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace computer::pdf
