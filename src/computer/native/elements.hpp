// The text a read of a Keynote deck, Pages document or Numbers spreadsheet gives the agent: one element per
// place, each labelled with the address an edit names it by, and tables drawn as grids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace computer::native {

// What an empty text item, and a table without a used cell, print.
inline constexpr std::string_view kEmpty = "(empty)";

// Elements; {} are numbers and texts in the order they stand.
inline constexpr std::string_view kParagraph = "[p{}] {}";
inline constexpr std::string_view kSlide = "## Slide {}";
inline constexpr std::string_view kSkipped = " (skipped in the show)";
inline constexpr std::string_view kTextItem = "[s{}/{}] {}";
inline constexpr std::string_view kSlideTable = "[s{}/t{}] {}";
inline constexpr std::string_view kNotes = "[s{}/notes] Speaker notes: {}";
inline constexpr std::string_view kPictures = "({} picture(s) on this slide are not listed.)";
inline constexpr std::string_view kSheetTable = "## {} / {}";
// A cell with a formula: the formula, then what it comes to.
inline constexpr std::string_view kFormula = "{} \u2192 {}";

// Spreadsheet letters of a column counted from 0: 0 is A, 25 is Z, 26 is AA.
std::string column(std::uint64_t n);

// A cell's value as the grid shows it: nothing for null, a whole number below 10^15 without a decimal point,
// any other number as JSON writes it, a text on one line with its bars escaped, anything else as JSON.
std::string cell_text(const base::Json& value);

// A table's grid from its column count and its cells row by row (and their formulas, where the app has them),
// spanning the rows and columns up to the last used cell; none without a used cell or without columns.
std::optional<std::string> grid(const base::Json& cols, const base::Json& values, const base::Json& formulas);

// The elements for a script's read answer of the kind (key, pages or numbers), in document order.
std::vector<std::string> elements(std::string_view kind, const base::Json& answer);

}  // namespace computer::native
