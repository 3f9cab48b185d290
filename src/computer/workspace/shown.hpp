// Workspace files brought before the member's eyes without being copied into a granted folder: `ComputerSee`
// with `from` draws a picture of one, `ComputerOpen` with `workspace_file` opens it (or shows it in Finder)
// from the workspace's Finder place.
//
// workspace/ holds, all in `computer::workspace`: this module `see_or_open`, `see_it`, `open_it`, `drawn`,
// `safe_leaf`, and its hooks `whole_at`, `page_at` (filled by the act table with `see::whole_at`,
// `see::page_at`), `open_placed` and `place` (over the Finder place) (shown.hpp); saving a workspace file
// `prepare_save`, `land`, `save_file` (save.hpp); the act `ComputerUploadFile` `prepare_upload`,
// `upload_file`, `done` (upload.hpp); a workspace path inside its Finder place `stays_in`,
// `where_in_the_place`, `shown_at` (edit_in_office.hpp) and its local copy asked for and awaited `placed`,
// `local_of`, with the rules `opens`, `in_the_place`, `in_place`, `openers_for` (place.hpp); the documents
// open in their apps saved and shown again `save_open`, `reload_open`, `arrives`, the seam `Reloads` and
// `InItsApp` (open_documents.hpp); the member's command that opens a workspace file for editing
// `computer_edit_file`, with the app chooser's entry `chosen_app`, which the page-command layer fills
// (edit_file.hpp); the bodies of the page's Finder commands `finder_status`, `finder_open`, `finder_drag`
// (finder_commands.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/hook.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/core/config.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::workspace {

inline constexpr std::string_view kSee = "ComputerSee";
inline constexpr std::string_view kOpen = "ComputerOpen";

inline constexpr std::string_view kNoLeaf = "Nothing was seen: name the workspace file to look at.";
inline constexpr std::string_view kSeenUnreachable =
    "Nothing was seen: wenlox could not be reached for the file.";
// {} is the service's words, or the system's when the file could not be written here.
inline constexpr std::string_view kNotSeen = "Nothing was seen: {}";
// {} is the status of the service's answer.
inline constexpr std::string_view kSeenRefused =
    "Nothing was seen: wenlox would not hand over the file ({}).";
inline constexpr std::string_view kSeenNotWhole = "Nothing was seen: the file did not arrive whole.";
inline constexpr base::Worded kNoFinders{
    .on_mac = "Nothing was opened: the workspace is not in Finder on this computer.",
    .on_linux = "Nothing was opened: the workspace is not in the file manager on this computer."};
inline constexpr std::string_view kNoFinder = kNoFinders.here();
// {} is the place's own sentence.
inline constexpr std::string_view kNotShown = "Nothing was shown: {}";
inline constexpr std::string_view kNotOpened =
    "Nothing was opened: {} To work on it, Copy it to their computer instead, and say its changes stay "
    "there.";

// The file name a workspace path gets on this Mac: its last named part with NUL, ":" and "\" made "-";
// nothing when that is empty or hidden.
std::optional<std::string> safe_leaf(std::string_view path);

// The picture the act asks for of the fetched file: the whole document (`whole`, but never of an SVG file) or
// page `slide`. Without a witness, as what was drawn was only a copy.
std::expected<base::Json, std::string> drawn(Computer& computer, const base::Json& act,
                                             const std::filesystem::path& file);

// `ComputerSee` with `from`: the workspace file fetched into a looking folder of its own, drawn there, and
// the folder removed whatever the outcome.
base::Json see_it(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                  Computer& computer, const base::Json& act);

// `ComputerOpen` with `workspace_file`: the same act for its local path in the Finder place
// (`open_placed`).
base::Json open_it(shell::App& app, const Pairing& pairing, Computer& computer, const base::Json& act);

// The act's answer, `ComputerSee` or `ComputerOpen`; never fails.
base::Json see_or_open(shell::App& app, const base::http::Client& client, const Pairing& pairing,
                       std::string_view version, Computer& computer, const base::Json& act);

// The entries the modules of pictures (through the act table) and of the Finder places fill.
using Picture = std::expected<base::Json, std::string>;
// The picture of a whole document (a contact sheet) and of one page, slide or sheet: the picture answer or
// the drawing's refusal. While one is empty its acts are answered as acts this computer does not perform.
extern base::Hook<Picture(Computer& computer, const std::filesystem::path& file)> whole_at;
extern base::Hook<Picture(Computer& computer, const std::filesystem::path& file, std::uint32_t slide)>
    page_at;
// `ComputerOpen` of the local path of a workspace file, its `arguments` holding that `path`: refused while
// This computer is switched off, else shown selected in Finder (`in_folder`) or opened, as the open act does
// any path. A hook, so that a test of the act can see what reaches the open.
extern base::Hook<base::Json(Computer& computer, const base::Json& arguments)> open_placed;

// The local path of a workspace file in its workspace's Finder place, for showing it in Finder (`in_folder`)
// or for opening it; its refusal sentence; or nothing when this Mac keeps no Finder state (before start-up
// made it). A hook, so that a test of the act can say where a file lies.
using Placed = std::optional<std::expected<std::filesystem::path, std::string>>;
extern base::Hook<Placed(shell::App& app, const Pairing& pairing, std::string_view workspace,
                         std::string_view path, bool in_folder)>
    place;

}  // namespace computer::workspace
