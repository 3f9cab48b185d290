// Laying the Figma plugin: its three files, from the application's resources, in a folder of the
// application's own data, its page carrying the member's pairing; entering it into Figma's own list of
// development plugins, which Figma keeps in its settings file and holds while it runs, so that file is
// edited only while Figma is not running; and keeping the laid files in step with this copy of the program
// at every start, the pairing kept.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace plugins {

// The plugin's files, always handled in this order; each lies among the resources as hands/figma/{name}.
inline constexpr std::string_view kFigmaFiles[] = {"manifest.json", "code.js", "ui.html"};
inline constexpr std::string_view kFigmaResources = "hands/figma";
// The Figma desktop app, as the running apps name it.
inline constexpr std::string_view kFigmaBundle = "com.figma.Desktop";

// The page's pairing: the placeholder a copy without a pairing holds, and the line a paired copy holds
// instead ({} the code).
inline constexpr std::string_view kPairPlaceholder = "window.WENLOX_PAIR = \"\";";
inline constexpr std::string_view kPairLine = "window.WENLOX_PAIR = \"{}\";";

// Why the plugin was not entered into Figma's list.
inline constexpr std::string_view kFigmaNotHere =
    "Figma is not on this computer, or has never been opened here, so it has no list of plugins to add to.";
inline constexpr std::string_view kSettingsUnread = "Figma's settings could not be read ({}).";
inline constexpr std::string_view kSettingsShape =
    "Figma's settings are not in the shape wenlox reads, so they were left as they are.";
inline constexpr std::string_view kSettingsUnwritten = "Figma's settings could not be written ({}).";

// A laid file that could not be replaced: its name, then the system's words.
inline constexpr std::string_view kNotReplaced = "{}: {}";

// What the start-up says of following this copy ({} the names replaced, joined by ", "; or the error).
inline constexpr std::string_view kFollowed =
    "[plugins] the Figma plugin laid here follows this copy: {} laid again\n";
inline constexpr std::string_view kNotFollowed =
    "[plugins] the Figma plugin laid here could not follow this copy: {}\n";

// Whoever writes into the plugin's folder holds this: a set-up's laying and the start-up's following never
// write it at the same time.
extern std::mutex FIGMA_LAYING;

// The plugin's folder, hands/figma in the application's data folder; the framework's text when there is no
// data folder. This build's framework finds it without the application's handle.
std::expected<std::filesystem::path, std::string> figma_dir();

// The page with the pairing put in: every placeholder becomes the paired line, and the answer says whether
// there was one. A page that is not UTF-8, or has no placeholder, comes back as it was.
std::pair<std::string, bool> paired_ui(std::string_view bytes, std::string_view code);

// The plugin's three files as this copy carries them, in order; the first resource's error that stops it.
std::expected<std::vector<std::string>, std::string> figma_resources();

// Lays the three files (in `kFigmaFiles` order) into the folder, made with the folders above it when missing,
// each written whole with mode 0600, under `FIGMA_LAYING`. The system's words for the first failure.
std::expected<void, std::string> lay_figma(const std::filesystem::path& folder,
                                           const std::vector<std::string>& files);

// Whether the entries already list the plugin laid in `folder`: a manifest entry pointing at its
// manifest.json whose code entry points at its code.js and whose ui entries (at least one) point at its
// ui.html.
bool listed_at(const std::vector<base::Json>& entries, const std::filesystem::path& folder);

// The list with the program's own earlier entries left out (its manifests, by the plugin's identifier or by
// pointing at `folder`, and the code and ui entries that belong to them) and three fresh entries for
// `folder` after the others, numbered on from the largest id there is. Nothing when that numbering would
// pass the largest signed 64-bit id.
std::optional<std::vector<base::Json>> listed(const std::vector<base::Json>& entries,
                                              const std::filesystem::path& folder);

// What came of entering the plugin into Figma's list.
struct Registration {
    enum class Kind {
        listed,       // entered now
        already,      // the list held it as laid in this folder
        figma_open,   // Figma runs, and keeps its list while it does: the file was not touched
        not_entered,  // `why` says why
    };
    Kind kind = Kind::not_entered;
    std::string why = {};
    bool operator==(const Registration&) const = default;
};

// Enters the plugin laid in `folder` into Figma's settings file at `settings`, every other key and entry
// kept in its place. `figma_runs` says whether Figma runs now; it is asked before the file is read and again
// just before the edit takes the file's place. The file is never left half written: only a complete new
// file replaces it, in one rename, and nothing is left beside it on any failure.
Registration register_figma(const std::filesystem::path& settings, const std::filesystem::path& folder,
                            const std::function<bool()>& figma_runs);

// Replaces a laid file with new bytes: written with mode 0600 under the hidden name ".{name}.wenlox" beside
// it, then renamed over it; nothing is left beside it when that fails. The system's error number.
std::expected<void, int> replace_own(const std::filesystem::path& file, std::string_view bytes);

// Lays this copy's files again where the plugin was laid before in `folder` and differs from them, a paired
// page keeping its pairing: the names replaced, in order (possibly none); nothing when the plugin was never
// laid there; the resource's error, or "{name}: {error}" for a file that could not be replaced (those
// replaced before it stay).
std::expected<std::optional<std::vector<std::string>>, std::string> follow_figma(
    const std::filesystem::path& folder);

// At start, on the blocking pool: `follow_figma` in the plugin's folder, with one line on standard error when
// files were replaced or following failed. Nothing when there is no data folder.
void follow_at_start();

}  // namespace plugins
