// How an edit of a Keynote deck, Pages document or Numbers spreadsheet is read from the act: the addresses a
// read printed, and the steps the script checks against the document and then makes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace computer::native {

inline constexpr std::string_view kNoChange = "No change was given.";
inline constexpr std::string_view kNameTheParagraph =
    "Name the paragraph as a read prints it: anchor={'at': 'p12'} to change it, {'after': 'p12'} to add one "
    "after it \u2014 with new_string.";
inline constexpr std::string_view kMoveIs =
    "A move is {'op': 'move_slide', 'at': 's4', 'to': 2} \u2014 the slide as you read it, and the place it "
    "goes "
    "to.";
// The two characters backslash and n stand as written: they show the agent how to write a line break.
inline constexpr std::string_view kNewSlideIs =
    "A new slide is anchor={'after': 's2'} with new_string 'Title\\n\\nline\\nline' ('s0' puts it at the "
    "front).";
inline constexpr std::string_view kNameWhere =
    "Name where the change goes as a read prints it: 's3/2' (slide 3, text box 2), 's3/notes', or 's3' for "
    "the "
    "slide.";
// {} is the slide's number, twice.
inline constexpr std::string_view kWholeSlide =
    "s{} is a whole slide. To change its words, name the text box as a read prints it ('s{}/1'); to add a "
    "slide "
    "after it, use 'after'; to remove it, new_string=''.";
// {} are the slide's number and the part after it.
inline constexpr std::string_view kNotAnAddress = "s{}/{} is not an address a read printed.";
inline constexpr std::string_view kNameTheCell =
    "Name the cell as a read prints it: anchor={'at': 'Sheet 1/Table 1!B7'} with new_string (a value, or a "
    "formula starting with =).";

// s3, s3/2, s3/notes: a slide's number, and the part of it named after a "/", lower-cased.
struct SlideAddress {
    std::uint32_t slide = 0;
    std::optional<std::string> part;
    bool operator==(const SlideAddress&) const = default;
};
std::optional<SlideAddress> slide_address(std::string_view text);

// p12: a paragraph's number.
std::optional<std::uint32_t> paragraph_address(std::string_view text);

// s3/t1!B2: a cell of a table on a slide; the cell in upper case.
struct SlideCell {
    std::uint32_t slide = 0;
    std::uint32_t table = 0;
    std::string cell;
    bool operator==(const SlideCell&) const = default;
};
std::optional<SlideCell> slide_cell(std::string_view text);

// Sheet 1/Table 1!B7 or Sheet 1!B7: a cell of a spreadsheet, its table named or not; the cell in upper case.
struct SheetCell {
    std::string sheet;
    std::optional<std::string> table;
    std::string cell;
    bool operator==(const SheetCell&) const = default;
};
std::optional<SheetCell> sheet_cell(std::string_view text);

// The script's steps for an edit of a file of the kind (key, pages or numbers): from `edits` when it is a
// list, else the one step of `anchor`, `old_string` and `new_string`; or the refusal of the first step the
// rules refuse.
std::expected<base::Json, std::string> steps(std::string_view kind, const base::Json& arguments);

}  // namespace computer::native
