// Opening on the member's Mac: the open act (a file of a granted folder in its default app or an app the
// agent names, a Figma file by its link, an app by its name, or a file shown selected in Finder), and the
// launch steps other acts and the member's own commands reuse. Every step that brings an app forward on the
// member's screen tells the working frame that the program itself did it, so the frame does not take it for
// the member's own work. Apps open in the background unless the act asks to show them.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/not_opened.hpp"
#include "computer/apps/hand.hpp"
#include "computer/frame.hpp"
#include "mac/opener.hpp"

namespace computer {
class Computer;
}

namespace computer::apps {

using namespace std::chrono_literals;

// Where the app opens, in receipts. A Linux desktop has no way to open an app behind the member's window: it
// places what opens as it does for the member's own openings, most often in front.
inline constexpr std::string_view kInFront = "in front of them";
inline constexpr base::Worded kInBackgrounds{.on_mac = "in the background",
                                             .on_linux = "where the desktop put it, most often in front of them"};
inline constexpr std::string_view kInBackground = kInBackgrounds.here();

inline constexpr std::string_view kNameAlone = "Name the app by its name alone. Nothing was opened.";
// The longest app name taken, in characters.
inline constexpr std::size_t kLongestName = 128;

// {subject} is the file's name, {in_app} kInApp or nothing, {where} kInFront or kInBackground.
inline constexpr std::string_view kOpenedFile = "Opened {subject}{in_app} {where}.";
inline constexpr std::string_view kInApp = " in {}";
// {} first is the app or the Figma file, second kInFront or kInBackground.
inline constexpr std::string_view kOpenedApp = "Opened {} {}.";
inline constexpr std::string_view kOpenedInFigma = "Opened {} in Figma {}.";
// The app a Figma link opens in: Figma's desktop app on a Mac; none on a Linux desktop, where Figma has no
// desktop app and is used in the web browser, so that the link goes to the member's default one.
inline constexpr base::Worded kFigmaApps{.on_mac = "Figma", .on_linux = ""};
inline constexpr std::string_view kFigmaApp = kFigmaApps.here();
// A Figma file opened in the member's default web browser; {subject} is the file, {browser} the browser's
// name, {where} kInFront or kInBackground.
inline constexpr std::string_view kOpenedInBrowser =
    "Opened {subject} in {browser}, their default web browser, {where}.";
inline constexpr std::string_view kOpenedInTheBrowser =
    "Opened {subject} in their default web browser, {where}.";
// Where the member keeps the agent out of their default browser; {} first is the browser's name, second the
// refusal of the app, its reason frame included.
inline constexpr std::string_view kLinksOpenIn = "This computer opens links in {}, so nothing was opened. {}";
// The hand's outcome for a Figma file in the browser, where no plugin of Figma's desktop app runs.
inline constexpr std::string_view kHandNotInBrowser =
    "it opened in their web browser, and wenlox's hand starts only in Figma's desktop app, which is not on "
    "this computer.";
// A Figma file that neither this Mac nor its link names.
inline constexpr std::string_view kTheFigmaFile = "the Figma file";
// {} is the app's name.
inline constexpr std::string_view kNotOpened = "{} could not be opened.";
// An app named that this computer does not have (which only this build's opener tells apart); {} is its name
// as written.
inline constexpr std::string_view kNotHere = "{} is not on this computer by that name, so nothing was opened.";
inline constexpr base::Worded kNoFigmas{
    .on_mac = "Figma could not open it: Figma's desktop app is not on this Mac.",
    .on_linux = "The Figma file could not be opened: no web browser on this computer opened its link."};
inline constexpr std::string_view kNoFigma = kNoFigmas.here();
inline constexpr std::string_view kNoFileOpened =
    "no file was opened, and wenlox's hand is started in a file: open the file (`path`, or a Figma file's "
    "`link`) with `hand`.";
// Follows the refusal of the add-in's place.
inline constexpr std::string_view kNothingPressed = "Nothing was pressed.";
// Appended to the receipt once the hand was tried; {} is why it was not started.
inline constexpr std::string_view kStartedIn = " wenlox was started in it.";
inline constexpr std::string_view kNotStartedIn = " wenlox was not started in it: {}";

// {} first is the file's name, second kFinder.
inline constexpr std::string_view kShownInFolder =
    "{} is shown in {}, selected in its folder, in front of them. Nothing was opened.";
// Where the file manager did not answer the asking to select it (this build's opener then opens the folder
// alone); {} first is the file's name, second kFinder.
inline constexpr std::string_view kFolderShown =
    "{}'s folder is open in {}, in front of them, with nothing selected: the file manager did not answer "
    "when asked to select the file. Nothing was opened.";
inline constexpr base::Worded kFinders{.on_mac = "Finder", .on_linux = "the file manager"};
inline constexpr std::string_view kFinder = kFinders.here();

// `launch` and `reveal`; {} is the app's shown name.
inline constexpr std::string_view kAppCouldNotOpen =
    "{} could not open it \u2014 it may not be on this computer by that name.";
inline constexpr std::string_view kCouldNotOpen = "It could not be opened.";
inline constexpr base::Worded kFinderCouldNotShows{.on_mac = "Finder could not show it.",
                                                   .on_linux = "The file manager could not show it."};
inline constexpr std::string_view kFinderCouldNotShow = kFinderCouldNotShows.here();

// Runs a step that brings an app forward: with `show`, the working frame is told just before and again just
// after that the activation is the program's own. Without it the step runs alone.
template <class Step>
std::invoke_result_t<Step&> shown_by_us(bool show, Step&& step) {
    if (!show) return step();
    frame::ours();
    auto result = step();
    frame::ours();
    return result;
}

// The open act's arguments, as the agent wrote them.
struct Opening {
    std::string path = {};
    std::string app = {};
    std::string link = {};
    std::string with = {};
    bool show = false;
    bool hand = false;
};

// The open act over the granted folders; the answer, or a refusal text (reason-framed where it has a code).
// `mac` is where wenlox's hand is started, and `clock` what its waits read.
std::expected<base::Json, std::string> open(Computer& computer, const std::vector<std::string>& folders,
                                            const Opening& asked, start::Mac& mac,
                                            base::Clock& clock = base::system_clock());

// The open act as the agent wrote its arguments, for `path`.
Opening opening_of(std::string path, const base::Json& arguments);

// The open act with `in_folder`: the file shown selected in Finder, never opened.
std::expected<base::Json, std::string> shown_in_folder(const std::vector<std::string>& folders,
                                                       std::string_view path);

// Opens a file that passed the path guard, unless opening it would run, install or unpack something: in
// `app` when one is given, else in its default app. The app's shown name (empty when unknown).
std::expected<std::string, acts::No> open_file(const std::filesystem::path& path,
                                               std::optional<std::string_view> app, bool show);

// Opens a file or an app bundle through the opener, in `app` when one is given (named as written), in the
// background unless `show`. The app's shown name (empty when unknown).
std::expected<std::string, acts::No> launch(const std::filesystem::path& path,
                                            std::optional<std::string_view> app, bool show);
// The same for a file the path guard held. The app opens it by its name: the name is handed on only right
// before the app is started (in the program's own LibreOffice, once it is this opening's turn), while it
// still leads to the file held; else the refusal (`acts::kChanging`).
std::expected<std::string, acts::No> launch(const acts::Held& file, std::optional<std::string_view> app,
                                            bool show);

// Shows a path selected in its file-manager window, in front of the member; what it came to (its folder
// opened alone where the file manager did not answer).
std::expected<::mac::Revealed, acts::No> reveal(const std::filesystem::path& path);

// Finishes an open answer: `opened` is the subject, and when the hand was tried its outcome is told at the
// end of the receipt and given as `hand`.
base::Json opened(base::Json answer, std::string_view subject, const std::optional<start::Hand>& hand);

}  // namespace computer::apps
