// The earlier versions macOS keeps of a document that an app saves by itself: listing them for the agent,
// finding one by its id, and putting one back as the file's content after keeping what the file is now as a
// further version, so that nothing is lost. How the Mac keeps them is versions/mac.hpp.
//
// versions/ holds, beside this header's `history`, `find`, `name_of`, `restore`, `Version` and the entry
// `open_there` the office engine fills: the Mac's version store as the agent reads and changes it
// `versions::mac::versions`, `id_of`, `keep`, `replace` (mac.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/apps.hpp"

namespace computer {
class Computer;
}

namespace computer::versions {

// {} is the file's name. A Linux desktop keeps no earlier versions of a file.
inline constexpr base::Worded kNoVersions{
    .on_mac =
        "{} has no earlier version on their computer: macOS keeps them for a file an app saves by itself "
        "(Keynote, Pages, Numbers, TextEdit, Preview), and Time Machine is not reached.",
    .on_linux =
        "{} has no earlier version on their computer: this computer keeps no earlier versions of "
        "files."};
inline constexpr std::string_view kNoVersion = kNoVersions.here();
inline constexpr std::string_view kOneVersion = "{} has 1 earlier version on their computer.";
// {} are the file's name and the number of versions.
inline constexpr std::string_view kVersions = "{} has {} earlier versions on their computer, newest first.";
inline constexpr std::string_view kHistoryNote =
    "Read it with part set to a version's id for what it said then; Restore it with that part to make it the "
    "file again \u2014 what it is now is kept as a version first.";
// {} are the file's name and the id asked for.
inline constexpr std::string_view kUnknown =
    "Nothing was read: {} has no earlier version {} on their computer \u2014 Read it with part history for "
    "the "
    "ids it has.";
inline constexpr std::string_view kNotRead = "Nothing was read";
inline constexpr std::string_view kNotChanged = "Nothing was changed";
inline constexpr std::string_view kNotRestored = "Nothing was restored";
// {} are the file's name and macOS's reason.
inline constexpr std::string_view kNotKept =
    "Nothing was restored: macOS would not keep {} as it is now as a version first ({}).";
// {} are the file's name, when the chosen version was saved, macOS's reason and the id the file as it was is
// kept under.
inline constexpr std::string_view kNotReplaced =
    "Nothing was restored: macOS would not make {} its version of {} again ({}). What it is now is kept as "
    "version {}.";
// {} are the file's name, when the version was saved and the id of the version kept first.
inline constexpr std::string_view kRestored =
    "{} on their computer is again as it was saved {}. What it was a moment ago is kept as version {}: "
    "Restore that to bring it back.";
inline constexpr std::string_view kRestoredAct = "restored";

// One earlier version of a file.
struct Version {
    std::string id;                 // the stem of the file macOS stores it in
    std::string saved;              // UTC, YYYY-MM-DDTHH:MM:SSZ; the start of 1970 when macOS gives no date
    std::filesystem::path path;     // where its content is stored; never shown to the agent
    std::optional<std::string> by;  // the computer that saved it, when macOS names one
    bool operator==(const Version&) const = default;
};

// The file's name as every text gives it: its last part, invalid UTF-8 replaced; empty when it has none.
std::string name_of(const std::filesystem::path& path);

// `ComputerReadFile` with part "history": the file's earlier versions, newest first, as {success, receipt,
// versions, note}; the note only when there is a version. Neither read nor witnessed: only the list is shown.
std::expected<base::Json, std::string> history(const std::vector<std::string>& folders,
                                               std::string_view path);

// The version of the file with that id (trimmed), ids compared without regard to the case of ASCII letters;
// or the refusal naming the file and the id.
std::expected<Version, std::string> find(const std::filesystem::path& path, std::string_view id);

// `ComputerRestore` with a version's id: the version put back as the file's content after the file as it is
// now was kept as a version; witnessed, and the read map left as it was, so the file must be read again
// before it is changed.
std::expected<base::Json, std::string> restore(Computer& computer, const std::vector<std::string>& folders,
                                               std::string_view path, std::string_view id);

// Whether the document's own app lets a restore go on: nothing when it does, or its refusal (the document is
// open there with unsaved changes, or the app is kept out and running), beginning "Nothing was changed" and
// framed with its reason. The office engine fills it with its own question (`office::open_there`, in
// office.cpp); a test may put another in its place, and while it is empty every restore goes on.
extern base::Hook<std::optional<std::string>(Computer& computer, const apps::DocApp& app,
                                             const std::filesystem::path& path, std::string_view name)>
    open_there;

}  // namespace computer::versions
