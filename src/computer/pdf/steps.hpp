// How a change of a PDF is read from the act: the pages a step names, as the read printed them, and the
// steps the PDF script takes (pdf/change.hpp). Every step is checked and translated before the
// script runs, so a step that does not hold refuses the whole change and nothing is written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/acts/inside.hpp"

namespace computer::pdf {

inline constexpr std::string_view kNoChange = "No change was given.";
// What a PDF takes, said after the refusals that do not name one step.
inline constexpr std::string_view kStepInstructions =
    "A PDF changes in these steps, each naming a page as the read printed it: {'op': 'rotate_page', 'at': "
    "'page 2', 'by': 90}; {'at': 'page 3', 'new_string': ''} to remove it; {'op': 'move_page', 'at': 'page "
    "4', 'to': 2}; {'op': 'insert_pages', 'after': 'page 2', 'from': '~/\u2026/other.pdf', 'pages': '1-3'}; "
    "and a form's field by its name: {'at': 'field:Full name', 'new_string': 'Your Name'}.";
// Followed by `kStepInstructions`.
inline constexpr std::string_view kNotRewritten =
    "A PDF's words are not rewritten here: a page is turned, removed, moved or put in, and a form's field "
    "set. ";
// {} is the step's `op`; followed by `kStepInstructions`.
inline constexpr std::string_view kNotAStep = "'{}' is not a step a PDF takes. ";
// {} is the field's name.
inline constexpr std::string_view kFieldIsSet =
    "A field is set with new_string: {{'at': 'field:{}', 'new_string': '\u2026'}}.";
inline constexpr std::string_view kTurnNamesItsPage =
    "A turn names its page: {'op': 'rotate_page', 'at': 'page 2', 'by': 90}.";
inline constexpr std::string_view kTurnsBy =
    "A page turns by 90, 180 or 270 degrees, clockwise (-90 is anticlockwise).";
inline constexpr std::string_view kRemovalNames =
    "A removal names its pages: {'at': 'page 3', 'new_string': ''}, or 'pages 3-5'.";
inline constexpr std::string_view kMoveIs =
    "A move is {'op': 'move_page', 'at': 'page 4', 'to': 2} \u2014 the page as you read it, and the place "
    "it goes to.";
inline constexpr std::string_view kPutInAfter =
    "Pages are put in after a page as you read it: 'after': 'page 2' ('page 0' is the front).";
inline constexpr std::string_view kPutInFrom =
    "Pages put in come from another PDF on their computer: {'op': 'insert_pages', 'after': 'page 2', "
    "'from': '~/\u2026/other.pdf'}.";
// {} is the other file's name.
inline constexpr std::string_view kNotAPdf = "{} is not a PDF: pages are put in from a PDF.";
inline constexpr std::string_view kWhichPages =
    "Which of its pages: 'pages': '1-3' (none puts in all of it).";

// The widest range a page address may name.
inline constexpr std::uint64_t kWidestRange = 10'000;

// A page address as a read printed it: a whole number, or text such as "page 2", "pages 3-5", "Pages 1, 3
// and 7" or "[page 4]" (ranges with a hyphen-minus or an en dash). The page numbers in the order and with
// the repetitions written, 0 among them when written; nothing when the address is not one.
std::optional<std::vector<std::uint64_t>> pages_of(const base::Json& value);

// How far a turn goes, clockwise: `by` when it is a JSON integer (else 90), a multiple of 90 brought into
// 90, 180 or 270; nothing for any other angle, a whole turn (0, 360) included.
std::optional<std::uint64_t> angle_of(const base::Json& by);

// The act's steps (its `edits`, or the one step of its `old_string`, `new_string` and `anchor`) as the
// script's steps, in order; or the refusal of the first that does not hold. The PDF pages are put in from
// must pass the path guard in the granted folders; each is held, in the order of the insertions, in `held`
// when given, so that what the script reads of it is what the guard let through.
std::expected<base::Json, std::string> steps(const std::vector<std::string>& folders,
                                             const base::Json& arguments,
                                             std::vector<acts::Held>* held = nullptr);

}  // namespace computer::pdf
