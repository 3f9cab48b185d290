// The Mac's drawings of what is seen. A picture of one window of a running app, for what is not a file of
// its own: the app's window alone, never the whole screen, taken by the Mac's own screen capture and scaled
// by its image tool; it needs the member's Screen Recording permission, without which nothing is looked at.
// Pictures of files: a picture scaled by the image tool, a web page drawn by Quick Look, and a page or a
// contact sheet of a PDF drawn from the Mac's PDF documents.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/wording.hpp"
#include "computer/acts/inside.hpp"

namespace computer {
class Computer;
}

namespace computer::see::mac {

using namespace std::chrono_literals;

// How long the capture and Quick Look may each run; one past it is killed with its process group, and a
// capture that is counts as failed.
inline constexpr auto kToolLimit = 30s;
// The longer side of a picture at most, in pixels.
inline constexpr int kLongestSide = 1400;
// The scratch picture's name in the member's temporary folder; {} is a new scratch mark (export.hpp).
inline constexpr std::string_view kScratch = "wenlox-see-{}.jpg";

// Framed `screen`. This build pictures other apps' windows on an X display, and in a Wayland session through
// the desktop's screenshot portal.
inline constexpr base::Worded kNoScreenRecordings{
    .on_mac = "macOS is not giving the wenlox app Screen Recording access.",
    .on_linux =
        "Other apps' windows are pictured on an X display, or in a Wayland session through the desktop's "
        "screenshot portal (xdg-desktop-portal), and this session has neither."};
inline constexpr std::string_view kNoScreenRecording = kNoScreenRecordings.here();
// {} is the app's name.
inline constexpr std::string_view kNoWindowOpen = "Nothing was seen: {} has no window open.";
inline constexpr std::string_view kNotPictured = "Nothing was seen: {}'s window could not be pictured.";
// {} is why the picture could not be read.
inline constexpr std::string_view kUnreadable = "Nothing was seen: the picture could not be read ({}).";
// Why a picture the capture left with no bytes cannot be read.
inline constexpr std::string_view kEmptyPicture = "it is empty";
// The answer's subject, with the window's title when it has one: {} are the app's name and the title.
inline constexpr std::string_view kWindow = "{}'s window";
inline constexpr std::string_view kTitledWindow = "{}'s window \u201c{}\u201d";
// {} is the subject.
inline constexpr std::string_view kLookedAt = "Looked at {}.";

// {success, receipt, record: {act: "look", subject: the app's name, changed: false}, image: the JPEG in
// base64} for the app's window, or the refusal text (reason-framed for the missing permission). `limit` is
// the time each tool is given; only tests shorten it.
std::expected<base::Json, std::string> window(std::string_view name, std::int64_t pid,
                                              base::proc::Limit limit = kToolLimit);

// Pictures of files. Their scratch files lie in the member's temporary folder: a PDF's copy as
// `kScratchPdf`, Quick Look's drawing in a folder `kScratchFolder`; each is removed before the answer,
// whatever happened.
inline constexpr std::string_view kScratchPdf = "wenlox-see-{}.pdf";
inline constexpr std::string_view kScratchFolder = "wenlox-see-{}";
// A contact sheet's width and the most pages on it.
inline constexpr int kSheetWidth = 1568;
inline constexpr int kSheetMost = 48;

// {} is the system's words.
inline constexpr std::string_view kNotSeen = "Nothing was seen: {}";
// {} is the file's name.
inline constexpr std::string_view kNotAPicture = "Nothing was seen: {} could not be read as a picture.";
inline constexpr std::string_view kLookedAtFile = "Looked at {}.";
// {} are the file's name and the system's words.
inline constexpr std::string_view kNotStarted = "Nothing was seen: {} could not be drawn ({}).";
inline constexpr std::string_view kTooLong = "Nothing was seen: {} took too long to draw.";
inline constexpr std::string_view kNotDrawn = "Nothing was seen: {} could not be drawn.";
inline constexpr base::Worded kDrawnPage = {
    .on_mac = "Looked at {}, drawn by macOS with no script running; the top of a long page is what shows.",
    .on_linux =
        "Looked at {}, drawn by this computer with no script running; the top of a long page is what "
        "shows."};
// The most of a web page that is drawn, and of each file of its folder drawn with it.
inline constexpr std::uint64_t kMostPage = 16 * 1024 * 1024;
// Appended to the receipt where the page named what was not drawn with it: a file outside its folder, hidden
// or out of the grant, one on the network, one too large. {} is the list (`kNamed` of them at most, then
// `kMoreLeftOut`).
inline constexpr std::string_view kLeftOut =
    " Only its own files in its folder are drawn with it, and nothing from the network; left out: {}.";
inline constexpr std::size_t kNamedLeftOut = 5;
inline constexpr std::string_view kMoreLeftOut = " and {} more";
// {} is the word for a page of the kind.
inline constexpr std::string_view kCountsFrom = "A {} counts from 1.";
// {} are the file's name and the system's words.
inline constexpr std::string_view kCopyFailed = "Nothing was seen: {} could not be read ({}).";
// {name}, {count}, {word}, {s}, {n}.
inline constexpr std::string_view kPastTheEnd =
    "Nothing was seen: {name} has {count} {word}{s}, so there is no {word} {n}.";
// {name}, {word}.
inline constexpr std::string_view kNoPages = "Nothing was seen: {name} has no {word}.";
// {n}, {name}, {count}, {s}.
inline constexpr std::string_view kLookedAtPage = "Looked at page {n} of {name} ({count} page{s}).";
// {word}, {n}, {name}, {count}, {s}, {app}.
inline constexpr std::string_view kLookedAtDrawn =
    "Looked at {word} {n} of {name} ({count} {word}{s}), as {app} draws it.";
// Who draws a PDF, in the receipt of a whole one.
inline constexpr std::string_view kThisComputer = "this computer";

// Each is handed the file as the act holds it (acts::Handed): what draws it reaches the held file, or a copy
// made from it, never its path again; the answer names it by its path.

// A picture file scaled by the Mac's image tool, its longer side at most `kLongestSide`; `state` is the
// file's at the act's start.
std::expected<base::Json, std::string> picture(const acts::Handed& file, std::string_view name,
                                               const base::Json& state);
// A web page drawn by the system's browser engine (`mac::web_pages`: Quick Look on a Mac, WebKit on a display
// here), with none of its scripts running, and with the files it names in its folder that the path guard
// takes inside `granted`; `limit` bounds the drawing.
std::expected<base::Json, std::string> drawn_page(const acts::Handed& file, std::string_view name,
                                                  const std::vector<std::string>& granted,
                                                  base::proc::Limit limit = kToolLimit);

// Page `n` of a PDF or of a document its app draws, at most `kLongestSide` on its longer side.
std::expected<base::Json, std::string> page(Computer& computer, const acts::Handed& file,
                                            std::string_view name, std::string_view kind, std::uint32_t n);
// A contact sheet of a whole PDF or document: `kSheetWidth` wide, its first `kSheetMost` pages numbered.
std::expected<base::Json, std::string> whole(Computer& computer, const acts::Handed& file,
                                             std::string_view name, std::string_view kind);

}  // namespace computer::see::mac
