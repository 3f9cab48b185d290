// A PDF read on this Mac (mac/pdf_documents.hpp): its page count, its pages' own text from an index on, the
// words of pages with too little text of their own recognised from how they look (only where they hold a
// picture that could hold words), and its form's fields.
// The read starts no new page once its budget of work is spent (always after one page), so a long PDF is
// read in portions that the agent pages through.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "mac/pdf_documents.hpp"

namespace computer::pdf {

// A page with fewer visible characters of its own than this (counted as UTF-16 units, as PDFKit counts) is
// read from its picture.
inline constexpr std::size_t kOwnTextEnough = 16;
// A picture on a page is worth reading when it could hold a line of words: at least this many pixels on its
// shorter side (a line of small print scanned) and on its longer side (a short word). Bullets, rules and
// small icons are not.
inline constexpr std::uint32_t kSmallestPictureSide = 16;
inline constexpr std::uint32_t kShortestPictureLine = 64;
// The longer edge of a page's picture when it is recognised, in pixels: about 300 dots per inch for a letter
// page.
inline constexpr std::uint32_t kDrawnEdge = 2400;
// The work a read may start new pages in, and the most it may take whole (a page under way when the budget
// runs out is recognised within what is left of it).
inline constexpr std::chrono::seconds kBudget{45};
inline constexpr std::chrono::seconds kMostTime{90};

// The read from page index `from`: {count, pages, next, fields, missing, encrypted}, where each page is {n
// (from 1), text} or {n, lines} (the recognised lines), `next` the index of the first page not read or null,
// and `missing` the recognition languages this computer lacks; {locked: true} for a document that needs a
// password; {failed: "unreadable"} for a file that does not open as a PDF; {late: true} when its reading was
// stopped, having run past its time or its memory.
base::Json read_document(const std::filesystem::path& path, std::uint64_t from,
                         base::Clock& clock = base::system_clock());

// The form's fields: widgets of one name are one field {name, kind, page, value, options, readonly}, in the
// order names first appear, walking the pages in order; of a document read, or of `count` pages whose
// widgets `widgets_at` gives.
base::Json fields_of(::mac::PdfDocument& document);
base::Json fields_of(std::uint32_t count,
                     const std::function<std::vector<::mac::PdfWidget>(std::uint32_t)>& widgets_at);

// Whether a picture on a page could hold words to recognise.
bool worth_reading(const ::mac::PdfImage& image);

// How many characters of the text are not white space, counted in UTF-16 units.
std::size_t visible_units(std::string_view text);

}  // namespace computer::pdf
