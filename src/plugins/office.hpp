// Laying the Office add-in: its manifest, stamped with a fresh version and carrying the pairing on its
// pane's address, written into the add-in folders of Word, Excel and PowerPoint, so that each app lists the
// add-in at its next start. macOS may stop such a write to ask the member whether wenlox may reach another
// app's data, so the writing runs on a thread of its own and the set-up waits for it only so long.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/wording.hpp"
#include "plugins.hpp"

namespace plugins {

using namespace std::chrono_literals;

// One Office app: the name the answers use and the bundle identifier its container is named by.
struct OfficeApp {
    std::string_view name;
    std::string_view bundle;
};

// The Office apps, always walked in this order; every list of them follows it. PowerPoint's identifier is
// spelled with a lower-case "p", as macOS names its container.
inline constexpr OfficeApp kOffice[] = {
    {"Word", "com.microsoft.Word"},
    {"Excel", "com.microsoft.Excel"},
    {"PowerPoint", "com.microsoft.Powerpoint"},
};

// The manifest's name in an app's add-in folder.
inline constexpr std::string_view kManifest = "wenlox.xml";
// The manifest among the application's resources.
inline constexpr std::string_view kManifestResource = "hands/office/manifest.xml";
// The address of the add-in's pane on the web app's origin, which finds its pairing in its fragment.
inline constexpr std::string_view kTaskPanePath = "/office/taskpane.html";
std::string task_pane();

// How long a set-up waits for the laying thread.
inline constexpr auto kWait = 10s;
// The laying thread's name.
inline constexpr std::string_view kThreadName = "wenlox-office-add-in";

// An app whose write the system refused; {} is the app's name. A Linux desktop asks nothing first.
inline constexpr base::Worded kRefuseds{
    .on_mac =
        "macOS did not let wenlox write into {}'s data. If it asked whether wenlox may access data from "
        "other apps, that is the member's to allow; then set it up again.",
    .on_linux = "This computer did not let wenlox write into {}'s data: the system refused the write."};
inline constexpr std::string_view kRefused = kRefuseds.here();
// The laying thread ended without a result, or could not start ({} the system's words).
inline constexpr std::string_view kNotLaid =
    "Nothing was set up: the add-in could not be laid on this computer.";
inline constexpr std::string_view kNotStarted =
    "Nothing was set up: the add-in could not be laid on this computer ({}).";

// An app's container under the home folder (Library/Containers/{bundle}) and its add-in folder inside it
// (Data/Documents/wef). Neither looks at the disk.
std::filesystem::path container(const std::filesystem::path& home, std::string_view bundle);
std::filesystem::path wef_folder(const std::filesystem::path& home, std::string_view bundle);

// The manifest with its version stamped: the first <Version> element's major and minor numbers kept (0 for
// one that is no number), followed by the days since 2026-01-01 and the second of that day at `now`
// (seconds since 1970). A text without the element, or without its closing tag, comes back unchanged.
std::string versioned(std::string_view text, std::uint64_t now);

// The manifest with "#pair=" and the code at the end of every pane address, in place of any fragment the
// address had; a query stays. An address ends at white space, a quote or an angle bracket.
std::string paired_manifest(std::string_view text, std::string_view code);

// What came of one app.
struct Laid {
    enum class Kind {
        laid,     // the manifest was written to `path`
        missing,  // the app's container is not there: the app is not on this Mac
        refused,  // macOS refused the write: `why` is `kRefused`
        failed,   // any other write error: `why` is the system's words
    };
    Kind kind = Kind::missing;
    std::filesystem::path path = {};
    std::string why = {};
    bool operator==(const Laid&) const = default;
};
// Each app's outcome, in the table's order.
using Laying = std::vector<std::pair<std::string, Laid>>;

// The manifest for each app, by the app's name.
using Manifests = std::vector<std::pair<std::string, std::string>>;

// Writes one manifest file; the system's error number when it could not.
using Writer = std::function<std::expected<void, int>(const std::filesystem::path&, std::string_view)>;

// Writes each app's manifest where the app loads add-ins, every time (also over an identical file); an app
// without its container gets nothing. One app's outcome never stops the others.
Laying lay_office(std::span<const OfficeApp> table, const Manifests& manifests,
                  const std::filesystem::path& home, const Writer& writer);

// True from the moment a laying is taken on until its thread has handled every app: one laying at a time.
extern std::atomic<bool> LAYING;

// What one set-up act works in, built once for it.
struct Here {
    // The member's home folder ("/" when there is none).
    std::filesystem::path home;
    // Where the Figma plugin's files are laid.
    std::filesystem::path figma;
    // The clock the wait is measured on.
    base::Clock& clock;
    // Whole seconds since 1970 when the act began; 0 for a clock set earlier.
    std::uint64_t now = 0;
    base::Duration wait = kWait;
    Writer writer = into_container;
    std::atomic<bool>& laying = LAYING;

    // Seconds since 1970 at the clock's calendar time, 0 before it.
    static std::uint64_t seconds_at(base::WallTime at);
};

// Lays the manifests on a thread of its own and waits for it at most `here.wait`. Each app's outcome when it
// ends in time; nothing when it does not, or when another laying still runs (then nothing is started, and
// the manifests are dropped); `kNotLaid` or `kNotStarted` when the thread ended without a result or could
// not start. A thread that outlives the wait goes on, and what it lays later stays.
std::expected<std::optional<Laying>, std::string> laid_unless_asked(const Here& here, Manifests manifests);

}  // namespace plugins
