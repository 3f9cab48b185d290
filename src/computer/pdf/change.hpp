// The PDF script's `edit` (pdf::run "edit"), made on this computer through the Mac's PDF documents
// (mac/pdf_documents.hpp): the checked steps (steps.hpp) made in order on the document as read, and the
// whole changed document written to a new file. A step names a page by its number as the read printed it,
// whatever earlier steps did; the first refusal ends the change and nothing is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/json.hpp"

namespace computer::pdf {

// The steps' own refusals, said after "Nothing was changed: ". {} is the page number, then the page count as
// read and "s" or nothing.
inline constexpr std::string_view kNoSuchPage = "There is no page {}: the PDF has {} page{}.";
// {} is the page number.
inline constexpr std::string_view kGone = "Page {} is removed by an earlier step.";
inline constexpr std::string_view kLastPage = "A PDF keeps at least one page: page {} is its last.";
// {} is the other PDF's name.
inline constexpr std::string_view kOtherUnreadable = "{} could not be opened as a PDF.";
inline constexpr std::string_view kOtherLocked = "{} is locked with a password.";
// {} are the other PDF's name, the page asked and its page count.
inline constexpr std::string_view kOtherHasNo = "{} has no page {}: it has {}.";
// {} is the field's name in double quotes; then the value now and the value expected, each quoted.
inline constexpr std::string_view kNoField =
    "This PDF has no field called {} \u2014 name it as the read lists it.";
inline constexpr std::string_view kSignatureField =
    "{} is a signature field: a signature is never placed by wenlox \u2014 it is theirs to sign.";
inline constexpr std::string_view kButton = "{} is a button on the form, not a value.";
inline constexpr std::string_view kReadOnly = "{} is read-only on this form.";
inline constexpr std::string_view kNotNow = "{} is now {}, not {} \u2014 read it again.";
// {} are the field's quoted name and its options joined with ", ".
inline constexpr std::string_view kOneOf = "{} is one of {}.";
inline constexpr std::string_view kCheckbox = "{} is a checkbox: set it to on or off.";

// A document qpdf opens only by repairing it; {} is the other PDF's name.
inline constexpr std::string_view kDamaged =
    "The PDF is damaged: it opens only once repaired, and is not changed here.";
inline constexpr std::string_view kOtherDamaged =
    "{} is damaged: it opens only once repaired, and its pages are not put in.";

// A document that comes out of its change far larger than the change makes it (the pages put in, the looks
// of the fields set) is not written: something in it grew on the way. It may come to `kMostGrowth` times
// the document and the PDFs whose pages were put in, and `kMostAdded` bytes besides.
inline constexpr std::uintmax_t kMostGrowth = 2;
inline constexpr std::uintmax_t kMostAdded = 1 << 20;
inline constexpr std::string_view kGrows =
    "Written with the change, the PDF grows far beyond what the change adds to it, so it is not changed here.";

// What each step did. {} are the pages ("page 2", "pages 1, 3") and the degrees.
inline constexpr std::string_view kTurned = "Turned {} {}\u00b0 clockwise.";
inline constexpr std::string_view kRemoved = "Removed {}.";
// {} are the page and its place.
inline constexpr std::string_view kMoved = "Moved page {} to place {}.";
// {} are the count, "s" or nothing, the other PDF's name and the page they follow.
inline constexpr std::string_view kPutAfter = "Put in {} page{} of {} after page {}.";
inline constexpr std::string_view kPutFront = "Put in {} page{} of {} at the front.";
// {} are the field's name and its new value, each quoted.
inline constexpr std::string_view kSet = "Set {} to {}.";
// A text the form's own font cannot draw (qpdf draws a form's look in its font's encoding only): the value
// is kept and the look left to the app that opens the PDF. {} is the field's quoted name.
inline constexpr std::string_view kDrawnByTheApp =
    "{} is drawn by the app that opens the PDF: the form's own font lacks some of its letters.";

// The words a checkbox takes for on and for off, in any letter case.
inline constexpr std::string_view kOnWords[] = {"on", "yes", "true", "1", "checked", "x"};
inline constexpr std::string_view kOffWords[] = {"off", "no", "false", "0", "unchecked", ""};

// The script's answer to `edit PATH STEPS OUT`: {applied, count}, {refused: code or sentence} or {failed:
// "unreadable" or "unwritten"}; {late: true} when it was stopped, having run past its time or its memory.
base::Json change_document(const std::filesystem::path& path, const base::Json& steps,
                           const std::filesystem::path& out);

}  // namespace computer::pdf
