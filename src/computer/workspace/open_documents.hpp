// Documents open in one of the six document apps: saving one with the app's own Save so that what the member
// sees reaches the file, and showing one again after its file changed underneath the app (closed when nothing
// in it is unsaved, its new version awaited, opened again behind what the member is doing). A document with
// unsaved work is never closed. The only state left behind is the read map's entry for the file.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "computer/acts/inside.hpp"

namespace computer {
class Computer;
}

namespace computer::workspace {

using namespace std::chrono_literals;

// How long a reload waits for the new version to reach this computer, and how often it compares.
inline constexpr auto kNewVersionWait = 20s;
inline constexpr auto kCompareEvery = 400ms;

// In every text {0} is the file's name and {1} the app's.
// Framed `no_means`.
inline constexpr std::string_view kNotSaved =
    "Nothing was saved: {0} is not a file an app wenlox knows saves.";
inline constexpr std::string_view kSavedByItsApp = "Saved {0} in {1}, by its own Save.";
inline constexpr std::string_view kNothingUnsaved = "{0} had nothing unsaved in {1}, so nothing was saved.";
// Framed `no_means`.
inline constexpr std::string_view kNotOpenToSave = "Nothing was saved: {0} is not open in {1}.";
// Framed `no_means`.
inline constexpr std::string_view kNotReopened =
    "Not shown again: {0} is not a file an app wenlox knows reopens.";
// Framed `not_granted`.
inline constexpr std::string_view kKeptOutOfReload =
    "Not shown again: they keep wenlox out of {1}, so it is not asked to reopen {0}.";
inline constexpr std::string_view kNotOpenToReload =
    "{0} is not open in {1}, so there is nothing to show again.";
// Framed `busy`.
inline constexpr std::string_view kUnsavedWork =
    "Not shown again: {0} has unsaved work in {1}, which is never closed over. The file is changed; "
    "{1} shows it once they save or close that copy.";
inline constexpr std::string_view kShownAgain =
    "{0} is shown again in {1} as it now is: closed with nothing unsaved and opened again behind what "
    "they are doing.";
// Framed `busy`.
inline constexpr std::string_view kLateVersion =
    "{0} was closed and opened again in {1}, but its new version had not reached this computer yet, so it "
    "shows the one before.";
// {2} is why it could not be opened; no reason code.
inline constexpr std::string_view kNotOpenedAgain =
    "{0} was closed in {1} for its new version and could not be opened again: {2} It is in its folder as it "
    "now is.";

// How a reload opens the document again.
class Reloads {
public:
    virtual ~Reloads() = default;
    // Opens the file in the named app; why not, when it could not.
    virtual std::expected<void, std::string> opens(std::string_view app,
                                                   const std::filesystem::path& path) = 0;
};

// In the app, in the background, unless the opening rules hold the file back.
class InItsApp final : public Reloads {
public:
    std::expected<void, std::string> opens(std::string_view app, const std::filesystem::path& path) override;
};

// ComputerSave: the document at `path` (inside the granted folders) saved by its own app. The answer, or a
// refusal text (reason-framed where it has a code).
std::expected<base::Json, std::string> save_open(Computer& computer, const std::vector<std::string>& folders,
                                                 std::string_view path);

// ComputerReload: the document at `path` closed in its app when nothing in it is unsaved, its version
// `bytes` (lower-case SHA-256 hex; empty: none is awaited) awaited, and opened again through `reloads`.
// `workspace` names the workspace whose Finder location holds the file (empty: none), which `tool` (the
// finder tool, when this Mac has one) signals so that the change comes now.
std::expected<base::Json, std::string> reload_open(Computer& computer,
                                                   const std::vector<std::string>& folders,
                                                   std::string_view path, std::string_view bytes,
                                                   std::string_view workspace, Reloads& reloads,
                                                   const std::optional<std::filesystem::path>& tool,
                                                   base::Clock& clock = base::system_clock());

// Whether the content of the file the guard held (what stands at its name, never through a link) has the
// SHA-256 `bytes` within `kNewVersionWait`: at once when `bytes` is empty or already matches; else after the
// workspace's location was signalled once (when `workspace` is given).
bool arrives(const acts::Held& file, std::string_view bytes, std::string_view workspace,
             const std::optional<std::filesystem::path>& tool, base::Clock& clock = base::system_clock());

}  // namespace computer::workspace
