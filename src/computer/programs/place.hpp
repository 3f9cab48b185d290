// Where programs live on the Mac and how a released install puts one there: the apps folder the member may
// write, the folder of command-line program files, the copy under a hidden staging name that is renamed into
// place last (so a half-copied program never stands under its name), the older copy moved to the Trash, and
// the quarantine mark that makes macOS check an app when it first opens. Also the checks and the success
// answer the other program acts share. Everything here blocks and asks the member nothing.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/json.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {

using namespace std::chrono_literals;

// The longest copying an app into place may take.
inline constexpr auto kCopyIntoPlaceLimit = 900s;

// The refusals. {} is the folder in ~/ form and the system's words, the program's name, or the Trash's or
// the system's words.
inline constexpr std::string_view kNotMade = "Nothing was installed: {} could not be made ({}).";
inline constexpr std::string_view kCloseFirst =
    "{} is open, so nothing was changed. Close it first (Close, by its name), then do this again.";
inline constexpr std::string_view kNotCopied = "Nothing was installed: it could not be copied into place.";
inline constexpr std::string_view kFileNotCopied =
    "Nothing was installed: it could not be copied into place ({}).";
inline constexpr std::string_view kVersionNotTrashed =
    "Nothing was installed: the version there could not go to the Trash ({}).";
inline constexpr std::string_view kOneNotTrashed =
    "Nothing was installed: the one there could not go to the Trash ({}).";
inline constexpr std::string_view kNotInPlace = "It could not be put in place ({}).";
inline constexpr std::string_view kNotInPlaceOlderTrashed =
    "It could not be put in place ({}); what was there is in the Trash.";
// Framed `never`: the bytes about to be placed are not those the member approved.
inline constexpr std::string_view kChangedAfterCheck =
    "Nothing was installed: {} changed after it was checked. Say so in a line.";

// The receipts: the word, program, version, developer and where of an app; program, developer and where of a
// program file.
inline constexpr std::string_view kAppPlaced =
    "{} {} {} by {} at {}. If macOS asks about it when it first opens, that answer is theirs, and so is any "
    "sign-in.";
inline constexpr std::string_view kUpdated = "Updated";
inline constexpr std::string_view kInstalled = "Installed";
inline constexpr std::string_view kFilePlaced = "Installed {} by {} at {}.";

// The record's word for a program put in place.
inline constexpr std::string_view kInstalledAct = "installed";

// The quarantine value of a placed app: the flags, the time in hexadecimal seconds since 1970, the agent.
inline constexpr std::string_view kQuarantineValue = "0181;{:x};wenlox;";

// The folder where apps for every user live: "/Applications". Tests point it at a folder of their own.
extern base::Hook<std::filesystem::path()> applications;

// The member's own apps folder's name in the home folder.
inline constexpr std::string_view kAppsFolder = "Applications";

// The apps folder: the `applications` folder when this process may write there (a probe file, named with the
// process id, is made and removed again), else the "Applications" folder of the member's home folder, which
// need not exist yet.
std::filesystem::path apps_home();

// The folder of command-line program files: ".local/bin" in the member's home folder.
std::filesystem::path files_home();

// Whether anything stands at the path, a link (even a broken one) included.
bool stands_at(const std::filesystem::path& path);

// Whether a running app answers to one of the names (its shown, bundle or executable name), ASCII letters
// compared without regard to case.
bool is_open(const std::vector<std::string>& names);

// The refusal of a change to a program that is running, framed `busy`.
std::string close_first(std::string_view name);

// The success answer of a program act: {success, receipt, record: {act, subject: the program, changed:
// true}, program}.
base::Json done(std::string_view act, const signoffs::Facts& facts, std::string_view receipt);

// The answer of a program act whose work goes on as the job `session` after the act has answered:
// {success, receipt, record: {act, subject: the program, changed}, session, program}.
base::Json underway(std::string_view act, bool changed, std::string_view receipt, std::string_view session,
                    std::string_view program);

// The quarantine value for the time `now`.
std::string quarantine_value(base::WallTime now);

// Puts the app in the apps folder under its own name, the older copy (refused while it runs) going to the
// Trash, and marks it with the quarantine value of `clock`'s time: the success answer, or the refusal (with
// its reason code where it has one).
std::expected<base::Json, std::string> place_app(const std::filesystem::path& app,
                                                 const signoffs::Facts& facts,
                                                 base::Clock& clock = base::system_clock());

// Puts the program file in the program-file folder as `name`, executable for everyone, the older one (even
// a broken link) going to the Trash: the success answer, or the refusal. With `pinned`, the copy must still
// give that `doc` (see `pinned_doc`), or nothing is placed.
std::expected<base::Json, std::string> place_file(const std::filesystem::path& file,
                                                  const signoffs::Facts& facts, std::string_view name,
                                                  const std::optional<std::string>& pinned = std::nullopt);

}  // namespace computer::programs
