#include "computer/native/elements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace computer::native {
namespace {

using base::Json;
using Lines = std::vector<std::string>;

TEST(NativeColumn, SpreadsheetLetters) {
    const struct {
        std::uint64_t n;
        std::string letters;
    } cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& c : cases)
        EXPECT_EQ(column(c.n), c.letters) << c.n;
}

TEST(NativeCellText, AValueAsTheGridShowsIt) {
    const struct {
        Json value;
        std::string text;
    } cases[] = {
        {nullptr, ""},
        {3, "3"},
        {3.0, "3"},
        {-2.0, "-2"},
        {2.5, "2.5"},
        {999'999'999'999'999.0, "999999999999999"},
        // From 10^15 on a double may no longer be the whole number it looks like: JSON's own writing.
        {1e15, "1e+15"},
        {"a|b\nc", "a\\|b c"},
        {"", ""},
        {true, "true"},
        {Json::array({1, "x"}), R"([1,"x"])"},
        {Json{{"k", 1}}, R"({"k":1})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_text(c.value), c.text) << c.value.dump();
}

TEST(NativeGrid, SpansTheUsedCellsOnly) {
    // Four columns, used cells A1, C2 and B3, a fourth row of nothing.
    Json values = Json::array();
    for (int p = 0; p < 16; ++p)
        values.push_back(nullptr);
    values[0] = "x";
    values[6] = 2.5;
    values[9] = "a|b\nc";
    EXPECT_EQ(grid(4, values, nullptr),
              "|  | A | B | C |\n"
              "|---|---|---|---|\n"
              "| 1 | x |  |  |\n"
              "| 2 |  |  | 2.5 |\n"
              "| 3 |  | a\\|b c |  |");

    // A formula shows what it is and what it comes to; a value list cut short reads as empty cells.
    EXPECT_EQ(grid(2, Json::array({nullptr, nullptr, 3.0}), Json::array({nullptr, "", "=A1+1", "=B1"})),
              "|  | A |\n|---|---|\n| 1 |  |\n| 2 | =A1+1 \u2192 3 |");

    const struct {
        Json cols, values;
    } none[] = {
        {4, Json::array({nullptr, nullptr, nullptr})},
        {4, Json::array()},
        {0, Json::array({1})},
        {nullptr, Json::array({1})},
        {-1, Json::array({1})},
        {2, "1"},
    };
    for (const auto& c : none)
        EXPECT_EQ(grid(c.cols, c.values, nullptr), std::nullopt) << c.cols.dump();
}

TEST(NativeElements, EachPlaceLabelledWithItsAddress) {
    const struct {
        std::string kind;
        Json answer;
        Lines lines;
    } cases[] = {
        // Blank paragraphs print nothing but keep their numbers.
        {"pages",
         {{"paragraphs", {"One", "", "Three", " \t", "Five", nullptr}}, {"unsaved", false}},
         {"[p1] One", "[p3] Three", "[p5] Five"}},
        {"pages", {{"paragraphs", {"", " "}}}, {}},
        {"key",
         {{"slides",
           {{{"skipped", false},
             {"items", {"Title", "", nullptr}},
             {"notes", ""},
             {"tables", Json::array()},
             {"pictures", 0}},
            {{"skipped", true},
             {"items", {"Body"}},
             {"notes", "Say hello"},
             {"tables",
              {{{"name", "Costs"}, {"rows", 1}, {"cols", 2}, {"values", {"a", 1}}},
               {{"name", "Blank"}, {"rows", 1}, {"cols", 1}, {"values", {nullptr}}}}},
             {"pictures", 2}}}}},
         {"## Slide 1", "[s1/1] Title", "[s1/2] (empty)", "[s1/3] (empty)",
          "## Slide 2 (skipped in the show)", "[s2/1] Body", "[s2/t1] Costs",
          "|  | A | B |\n|---|---|---|\n| 1 | a | 1 |", "[s2/t2] Blank", "(empty)",
          "[s2/notes] Speaker notes: Say hello", "(2 picture(s) on this slide are not listed.)"}},
        {"numbers",
         {{"sheets",
           {{{"name", "Sheet 1"},
             {"tables",
              {{{"name", "Table 1"},
                {"rows", 1},
                {"cols", 2},
                {"values", {1, 2}},
                {"formulas", {nullptr, "=A1*2"}}},
               {{"name", 7}, {"cols", 3}, {"values", Json::array()}}}}},
            {{"name", "Empty"}, {"tables", Json::array()}}}}},
         {"## Sheet 1 / Table 1", "|  | A | B |\n|---|---|---|\n| 1 | 1 | =A1*2 \u2192 2 |", "## Sheet 1 / ",
          "(empty)"}},
        // What the script did not give prints nothing.
        {"key", {{"slides", "none"}}, {}},
        {"numbers", Json::array(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elements(c.kind, c.answer), c.lines) << c.answer.dump();
}

}  // namespace
}  // namespace computer::native
