// The macOS half of the document apps: the one AppleScript that works on an open document of each app, and
// the folders where each app is handed files to read or write.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "computer/apps.hpp"

namespace computer::apps::mac {

// The Office apps' shared group container, from the member's home folder: the one place outside their own
// that the sandboxed Office apps may read and write.
inline constexpr std::string_view kOfficeContainer = "Library/Group Containers/UBF8T346G9.Office";

// What the document script does after finding the document.
enum class Fin {
    save,   // saves it when it has unsaved changes
    state,  // only tells whether it has
    close,  // also closes it when it has none
    leave,  // leaves it open after an export
};
std::string_view word(Fin fin);

// The document script of an app: arguments `want` (the document's full path), `dest` (a PDF path to export
// to, or empty) and `fin`. It answers "no" when the app does not run or has no document at `want` open, "ok"
// after an export, "saved", "clean" or "unsaved". It never starts the app.
std::string script(const DocApp& app);

// Runs the document script. The app not running is answered "no" here, without starting osascript; any
// failure of the script is its runner's text.
std::expected<std::string, std::string> document(const DocApp& app, const std::filesystem::path& want,
                                                 const std::filesystem::path& dest, Fin fin);

// The folder where files for the app are put when it must read or write them: the member's temporary folder
// for Pages, Numbers and Keynote, the Office container for the Office apps. The system's words when the
// temporary folder cannot be used.
std::expected<std::filesystem::path, std::string> scratch(const DocApp& app);

using namespace std::chrono_literals;

// An Office app opened on a document is asked this often whether it shows it yet, for this long after it
// was opened; Keynote, Pages and Numbers open it within their own script.
inline constexpr auto kExportEvery = 700ms;
inline constexpr auto kExportWait = 40s;

// {} are the app's name and the file's name.
inline constexpr std::string_view kDidNotOpen =
    "Nothing was seen: {} did not open {} \u2014 it may be showing a dialog of its own about the file.";

// The app draws the document at `path` into a PDF at `dest`: a document already open in it is exported and
// stays open; otherwise Keynote, Pages and Numbers open, export and close it in one script, and an Office
// app is opened on it in the background, then asked every `kExportEvery` to export and close it (without
// saving) until `kExportWait` has passed. The refusal text when it did not; whether `dest` was written is
// the caller's to look at.
std::expected<void, std::string> export_pdf(const DocApp& app, const std::filesystem::path& path,
                                            const std::filesystem::path& dest,
                                            base::Clock& clock = base::system_clock());

}  // namespace computer::apps::mac
