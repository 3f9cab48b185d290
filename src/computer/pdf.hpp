// PDFs read on the member's Mac as text, page by page: the Mac's PDF documents give each page's own text and
// the form, and the words of pages that have none are recognised (pdf/pages.hpp); this side pages the
// answer to the agent, records the read and witnesses it. Changes are made through the Mac's PDF documents
// too, behind the PDF script's `edit` (`run`).
//
// pdf/ holds, beside this header's `run`, `read`, `read_at` (a kept part's copy, without read map or
// witness), `field_line`, `leaf`: the read itself `read_document`, `fields_of`, `visible_units` (pages.hpp);
// the pages a step names and the act's steps as the script's `pages_of`, `angle_of`, `steps` (steps.hpp); the
// change in place `edit`, with the streamed search for a signature `is_signed`, `unsaved_elsewhere`,
// `refused` and the script's run `mac::changed` (edit.hpp); the script's `edit` itself, the steps made on the
// document, `change_document` (change.hpp). The changed copy is written in "wenlox-pdf-{uuid}" in the
// member's temporary folder and put in place by `files::replace` under the file's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"

namespace computer {
class Computer;
}

namespace computer::pdf {

inline constexpr base::Worded kDidNotAnswers{
    .on_mac = "macOS did not answer in a way wenlox could read.",
    .on_linux = "The change to the PDF was not given in a way wenlox could read."};
inline constexpr std::string_view kDidNotAnswer = kDidNotAnswers.here();
// {} is the file's name.
inline constexpr std::string_view kFolder = "{} is a folder, not a PDF.";
inline constexpr std::string_view kLocked =
    "Nothing was read: {} is locked with a password \u2014 they open it in their PDF app.";
inline constexpr std::string_view kUnreadable = "Nothing was read: {} could not be opened as a PDF.";
// {} are the file's name, the page count, "s" or nothing, and the offset.
inline constexpr std::string_view kPastTheEnd =
    "Nothing was read: {} has {} page{}, and offset={} is past its last.";
// {} is the page number twice.
inline constexpr std::string_view kPictureSentence =
    "(no words on this page \u2014 it is a picture; See(address, part={}) shows it)";
inline constexpr std::string_view kRestNotShown = "\n(the rest of this page is not shown)";
// {} are the page count and "s" or nothing. This build recognises words with tesseract.
inline constexpr base::Worded kNoteHeads{
    .on_mac =
        "A PDF of {} page{}, its words page by page; a page marked (recognised) has no text of its own, "
        "and its words were recognised from how it looks, on this Mac \u2014 they can hold a mistake. "
        "Nothing of it left the Mac.",
    .on_linux =
        "A PDF of {} page{}, its words page by page; a page marked (recognised) has no text of its "
        "own, and its words were recognised from how it looks, by tesseract on this computer \u2014 "
        "they can hold a mistake. Nothing of it left this computer."};
inline constexpr std::string_view kNoteHead = kNoteHeads.here();
inline constexpr std::string_view kProtected =
    " Its maker protected it (it is encrypted), so it is read and not changed here.";
inline constexpr std::string_view kChangeIt =
    " Change it IN PLACE with Edit(address, edits=[\u2026]) \u2014 each step names a page by its number as "
    "you read it: {'op': 'rotate_page', 'at': 'page 2', 'by': 90} turns it clockwise (90, 180 or 270); "
    "{'at': 'page 3', 'new_string': ''} removes it ('pages 3-5' several); {'op': 'move_page', 'at': 'page "
    "4', 'to': 2} moves it; {'op': 'insert_pages', 'after': 'page 2', 'from': '~/\u2026/other.pdf', "
    "'pages': '1-3'} puts in pages of another PDF on their computer ('page 0' is the front; no 'pages' puts "
    "in all of it). Several steps go in one `edits`, and a refused one changes nothing.";
inline constexpr std::string_view kFieldsHead =
    " Its form's fields, each set by its name with anchor={'at': 'field:<name>'} and new_string (a checkbox "
    "takes on or off; one of several takes one of them). A signature is never placed: that is theirs.";
// {} is how many fields are not listed.
inline constexpr std::string_view kMoreFields = "\n(and {} more fields)";
inline constexpr std::string_view kSeeIt =
    " To see how a page looks \u2014 a scan, a form, a chart \u2014 See(address, part).";
// {} are the first page shown, the next page's index (twice) and the page count, in order.
inline constexpr std::string_view kPortion =
    "Showing pages {}\u2013{} of {}. This is a PORTION of the file, not all of it \u2014 do not answer as "
    "though you have seen the rest. To continue, call Read again with offset={}.";
// {} are the first page shown and the page count twice.
inline constexpr std::string_view kTheEnd = "Showing pages {}\u2013{} of {} (the end of the file).";
inline constexpr base::Worded kReads{.on_mac = "Read {}, on this Mac.",
                                     .on_linux = "Read {}, on this computer."};
inline constexpr std::string_view kRead = kReads.here();

// The most characters (code points) of page text one answer holds, and the most form fields listed.
inline constexpr std::size_t kMostShown = 100'000;
inline constexpr std::size_t kMostFields = 100;
// One run of the PDF script with its arguments (verb first): `edit PATH STEPS OUT` made by
// `change_document` (pdf/change.hpp) and its answer; {failed: "unknown verb"} for any other verb; or
// `kDidNotAnswer` for an edit whose steps are not JSON.
std::expected<base::Json, std::string> run(const std::vector<std::string>& arguments);

// One line of the form's field list.
std::string field_line(const base::Json& field);

// The file's name as text; empty when the path has none.
std::string leaf(const std::filesystem::path& path);

// ComputerReadFile of a PDF at `path` (as the act gives it) in the granted folders, from page `offset`
// (counted from 0): recorded in the read map and witnessed; or the refusal.
std::expected<base::Json, std::string> read(Computer& computer, const std::vector<std::string>& folders,
                                            std::string_view path, std::uint64_t offset);

// The read of a PDF at a path already accepted (a kept part's copy, for one): neither recorded in the read
// map nor witnessed.
std::expected<base::Json, std::string> read_at(Computer& computer, const std::filesystem::path& path,
                                               std::uint64_t offset);

}  // namespace computer::pdf
