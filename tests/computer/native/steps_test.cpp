#include "computer/native/steps.hpp"

#include <gtest/gtest.h>

#include <string>

namespace computer::native {
namespace {

using base::Json;

TEST(NativeAddresses, SlideAndParagraphAddressesAsAReadPrintsThem) {
    const struct {
        std::string text;
        std::optional<SlideAddress> slide;
    } slides[] = {
        {"s3", SlideAddress{3, std::nullopt}},
        {"S12 and words", SlideAddress{12, std::nullopt}},
        {"[s3/2] words", SlideAddress{3, "2"}},
        {"  [[s3/2]", SlideAddress{3, "2"}},
        {"s3 / notes", SlideAddress{3, "notes"}},
        {"s3/NOTES!", SlideAddress{3, "notes"}},
        {"s3/t1", SlideAddress{3, "t1"}},
        {"s0", SlideAddress{0, std::nullopt}},
        {"s4294967295", SlideAddress{4294967295u, std::nullopt}},
        {"s4294967296", std::nullopt},
        {"s3/", std::nullopt},
        {"s3/ !", std::nullopt},
        {"s", std::nullopt},
        {"slide 3", std::nullopt},
        {"p3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : slides)
        EXPECT_EQ(slide_address(c.text), c.slide) << c.text;

    const struct {
        std::string text;
        std::optional<std::uint32_t> paragraph;
    } paragraphs[] = {
        {"p12", 12},         {"p12x", 12},         {" [P7] Words", 7},
        {"p", std::nullopt}, {"px", std::nullopt}, {"s3", std::nullopt},
    };
    for (const auto& c : paragraphs)
        EXPECT_EQ(paragraph_address(c.text), c.paragraph) << c.text;
}

TEST(NativeAddresses, CellsOfSlideTablesAndSheets) {
    const struct {
        std::string text;
        std::optional<SlideCell> cell;
    } slide_cells[] = {
        {"s3/t1!B2", SlideCell{3, 1, "B2"}},
        {" s3/t1!b2]", SlideCell{3, 1, "B2"}},
        {"[S3 / T+2 ! aa10 ]]", SlideCell{3, 2, "AA10"}},
        {"s3/t1", std::nullopt},
        {"s3!B2", std::nullopt},
        {"s3/t1x!B2", std::nullopt},
        {"s3/t1!B", std::nullopt},
        {"s3/t1!2", std::nullopt},
        {"s3/t1!B2C", std::nullopt},
    };
    for (const auto& c : slide_cells)
        EXPECT_EQ(slide_cell(c.text), c.cell) << c.text;

    const struct {
        std::string text;
        std::optional<SheetCell> cell;
    } sheet_cells[] = {
        {"Sheet 1!b7", SheetCell{"Sheet 1", std::nullopt, "B7"}},
        {"Sheet 1/Table 1!B7", SheetCell{"Sheet 1", "Table 1", "B7"}},
        {" Sheet 1 / Table 1 ! b7 ]", SheetCell{"Sheet 1", "Table 1", "B7"}},
        // The cell follows the last "!".
        {"Hi!/T!C3", SheetCell{"Hi!", "T", "C3"}},
        {"Sheet 1/Table 1", std::nullopt},
        {"Sheet 1!7B", std::nullopt},
    };
    for (const auto& c : sheet_cells)
        EXPECT_EQ(sheet_cell(c.text), c.cell) << c.text;
}

TEST(NativeSteps, KeynoteStepsFromTheAct) {
    const struct {
        Json arguments;
        Json steps;
    } cases[] = {
        {{{"anchor", {{"at", "[s3/2] words"}}}, {"old_string", "a"}, {"new_string", "b"}},
         {{{"op", "text"}, {"slide", 3}, {"item", 2}, {"old", "a"}, {"new", "b"}}}},
        {{{"anchor", {{"at", "s3 / notes"}}}, {"new_string", "said"}},
         {{{"op", "text"}, {"slide", 3}, {"item", "notes"}, {"old", ""}, {"new", "said"}}}},
        {{{"anchor", {{"at", " s3/t1!b2]"}}}, {"new_string", "9"}, {"old_string", 5}},
         {{{"op", "cell"}, {"slide", 3}, {"table", 1}, {"cell", "B2"}, {"old", ""}, {"new", "9"}}}},
        {{{"anchor", {{"at", "s3"}}}, {"new_string", ""}}, {{{"op", "delete_slide"}, {"slide", 3}}}},
        {{{"anchor", {{"after", "s0"}}}, {"new_string", "\n  # T \n- a\n\n\u2022 b\n *-\u2022 c"}},
         {{{"op", "add_slide"}, {"after", 0}, {"title", "T"}, {"lines", {"a", "b", "c"}}}}},
        {{{"anchor", {{"after", "s2"}}}, {"new_string", "  "}},
         {{{"op", "add_slide"}, {"after", 2}, {"title", ""}, {"lines", Json::array()}}}},
        {{{"edits",
           {{{"op", "move_slide"}, {"at", "s4"}, {"to", 2}},
            {{"at", "s1/1"}, {"new_string", "x"}, {"op", "anything"}},
            {{"after", "s1"}, {"new_string", "N"}}}}},
         {{{"op", "move_slide"}, {"slide", 4}, {"to", 2}},
          {{"op", "text"}, {"slide", 1}, {"item", 1}, {"old", ""}, {"new", "x"}},
          {{"op", "add_slide"}, {"after", 1}, {"title", "N"}, {"lines", Json::array()}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(steps("key", c.arguments), c.steps) << c.arguments.dump();
}

TEST(NativeSteps, PagesAndNumbersStepsFromTheAct) {
    const struct {
        std::string kind;
        Json arguments;
        Json steps;
    } cases[] = {
        {"pages",
         {{"anchor", {{"at", "p12x"}}}, {"old_string", "a"}, {"new_string", "b"}},
         {{{"op", "para"}, {"at", 12}, {"old", "a"}, {"new", "b"}}}},
        {"pages",
         {{"anchor", {{"after", "[p2]"}}}, {"new_string", "new"}},
         {{{"op", "insert"}, {"at", 2}, {"new", "new"}}}},
        {"numbers",
         {{"anchor", {{"at", "Sheet 1!b7"}}}, {"new_string", "=A1"}},
         {{{"op", "cell"},
           {"sheet", "Sheet 1"},
           {"table", nullptr},
           {"cell", "B7"},
           {"old", ""},
           {"new", "=A1"}}}},
        {"numbers",
         {{"edits", {{{"at", "Sheet 1/Table 1!B7"}, {"old_string", "1"}, {"new_string", "2"}}}}},
         {{{"op", "cell"},
           {"sheet", "Sheet 1"},
           {"table", "Table 1"},
           {"cell", "B7"},
           {"old", "1"},
           {"new", "2"}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(steps(c.kind, c.arguments), c.steps) << c.arguments.dump();
}

TEST(NativeSteps, TheFirstStepTheRulesRefuseIsTheAnswer) {
    const std::string whole_slide =
        "s3 is a whole slide. To change its words, name the text box as a read prints it ('s3/1'); to add a "
        "slide after it, use 'after'; to remove it, new_string=''.";
    const std::string move_is =
        "A move is {'op': 'move_slide', 'at': 's4', 'to': 2} \u2014 the slide as you read it, and the place "
        "it "
        "goes to.";
    const std::string new_slide_is =
        "A new slide is anchor={'after': 's2'} with new_string 'Title\\n\\nline\\nline' ('s0' puts it at the "
        "front).";
    const std::string name_where =
        "Name where the change goes as a read prints it: 's3/2' (slide 3, text box 2), 's3/notes', or 's3' "
        "for "
        "the slide.";
    const std::string name_paragraph =
        "Name the paragraph as a read prints it: anchor={'at': 'p12'} to change it, {'after': 'p12'} to add "
        "one "
        "after it \u2014 with new_string.";
    const std::string name_cell =
        "Name the cell as a read prints it: anchor={'at': 'Sheet 1/Table 1!B7'} with new_string (a value, or "
        "a "
        "formula starting with =).";
    const struct {
        std::string kind;
        Json arguments;
        std::string refusal;
    } cases[] = {
        {"key", {{"anchor", {{"at", "s3"}}}, {"new_string", "words"}}, whole_slide},
        {"key",
         {{"anchor", {{"at", "s3/t1"}}}, {"new_string", "x"}},
         "s3/t1 is not an address a read printed."},
        {"key", {{"anchor", {{"at", "s3/2"}}}}, name_where},
        {"key", {{"anchor", {{"at", "p3"}}}, {"new_string", "x"}}, name_where},
        {"key", {{"anchor", {{"at", "s3/t1!B2"}}}}, name_where},
        {"key", {{"anchor", {{"after", "s2/1"}}}, {"new_string", "T"}}, new_slide_is},
        {"key", {{"anchor", {{"after", "s2"}}}, {"new_string", 3}}, new_slide_is},
        // A single step is never a move: it names a whole slide.
        {"key",
         {{"anchor", {{"at", "s3"}}}, {"op", "move_slide"}, {"to", 1}, {"new_string", "x"}},
         whole_slide},
        {"key", {{"edits", {{{"op", "move_slide"}, {"at", "s4"}, {"to", -1}}}}}, move_is},
        {"key", {{"edits", {{{"op", "move_slide"}, {"at", "s4"}, {"to", 1.5}}}}}, move_is},
        {"key", {{"edits", {{{"op", "move_slide"}, {"at", "s4/1"}, {"to", 1}}}}}, move_is},
        {"key", {{"edits", Json::array()}}, "No change was given."},
        // Three steps whose second breaks the rules: its refusal, whatever the third.
        {"key",
         {{"edits",
           {{{"at", "s1/1"}, {"new_string", "x"}},
            {{"at", "s2"}, {"new_string", "y"}},
            {{"at", "nowhere"}}}}},
         "s2 is a whole slide. To change its words, name the text box as a read prints it ('s2/1'); to add a "
         "slide after it, use 'after'; to remove it, new_string=''."},
        {"pages", {{"anchor", {{"at", "p2"}}}}, name_paragraph},
        {"pages", {{"anchor", {{"at", "s2"}}}, {"new_string", "x"}}, name_paragraph},
        {"pages", {{"anchor", "p2"}, {"new_string", "x"}}, name_paragraph},
        {"numbers", {{"anchor", {{"at", "B7"}}}, {"new_string", "x"}}, name_cell},
        {"numbers", {{"anchor", {{"at", "Sheet 1!B7"}}}, {"new_string", nullptr}}, name_cell},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(steps(c.kind, c.arguments), std::unexpected(c.refusal)) << c.arguments.dump();
    }
}

}  // namespace
}  // namespace computer::native
