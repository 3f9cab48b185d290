// The bodies of the commands of the web app's This computer settings: pairing, the status the page shows,
// the local servers, the coding folders and granted folders taken back, the privacy lists of System Settings,
// switching This computer on and off, granting a folder and keeping an app out. Each answers one JSON object
// and fails with no text of its own; every change goes through `Computer::update`, and every list answered
// comes from a snapshot taken after the change. The inline ones run on the main thread;
// `computer_set_enabled`, `computer_add_folder` and `computer_never_app` run as jobs of the blocking pool,
// where they wait for the member.
#pragma once

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "wenlox/build.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}  // namespace computer

namespace commands {

// The service a pairing must name: the executor API's origin, exactly, and the prefix of its tokens.
struct Service {
    std::string_view origin = build::kApiOrigin;
    std::string_view token_prefix = build::kTokenPrefix;
};

// `computer_pair`: {"ok": true} once the pairing is stored, replacing any earlier one whole (the API base
// without its trailing "/"s), which wakes the pull loop; {"ok": false}, and nothing changed, when the API
// base is not the service's origin or the token does not begin with its prefix.
base::Json computer_pair(computer::Computer& computer, std::string_view token, std::string_view api,
                         std::string_view user, const Service& service = {});

// `computer_status`: {"supported", "platform", "paired" (the member, or null), "enabled", "folders" (in `~/`
// form), "never_apps", "machine", "name", "full_disk", "switches"}; the last three asked of the system now.
base::Json computer_status(computer::Computer& computer);

// `computer_servers`, `computer_remove_server`: {"servers": the local servers the agent may reach}, the
// latter after removing every entry that is the address exactly.
base::Json computer_servers(computer::Computer& computer);
base::Json computer_remove_server(computer::Computer& computer, std::string_view address);

// `computer_forget_coding`: takes a folder back from the coding agent, whether or not it had full control
// there (the folder trimmed of white space and then of every trailing "/", matched as stored or in `~/`
// form), halts the coding sessions working in it, and answers {"folders": the coding folders in `~/` form}.
base::Json computer_forget_coding(computer::Computer& computer, std::string_view folder);

// `computer_remove_folder`: takes back the granted folder written exactly so, as stored or in `~/` form,
// halts the coding sessions working in it when one was taken back, and answers {"folders": the granted
// folders in `~/` form}.
base::Json computer_remove_folder(computer::Computer& computer, std::string_view folder);

// The privacy lists the page may open, by the page's word, with their anchors in System Settings.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPanes = {{
    {"screen", "Privacy_ScreenCapture"},
    {"speech", "Privacy_SpeechRecognition"},
    {"photos", "Privacy_Photos"},
    {"contacts", "Privacy_Contacts"},
    {"calendars", "Privacy_Calendars"},
    {"reminders", "Privacy_Reminders"},
    {"automation", "Privacy_Automation"},
    {"accessibility", "Privacy_Accessibility"},
}};
inline constexpr std::string_view kFullDiskPane = "Privacy_AllFiles";

// `computer_open_privacy`: {"ok": whether System Settings was opened at the pane's list}; false, and nothing
// opened, while This computer is off or for a word not in `kPanes` (written exactly so). Before opening, the
// screen list asks macOS for screen recording when it is not allowed yet, and the Accessibility list shows
// macOS's prompt when the program is not trusted yet.
base::Json computer_open_privacy(computer::Computer& computer, std::string_view pane);
// `computer_full_disk_access`: {"ok": whether the Full Disk Access list was opened}; false while off.
base::Json computer_full_disk_access(computer::Computer& computer);

// `computer_set_enabled`: {"enabled": whether This computer is on afterwards} (`set_enabled`).
base::Json computer_set_enabled(shell::App& app, computer::Computer& computer, bool on,
                                base::Clock& clock = base::system_clock());

// Where Linux desktops mount the member's disks, each in a folder of the member's name:
// /media/<member>/<disk> and /run/media/<member>/<disk>.
inline constexpr std::array<std::string_view, 1> kDisksMounted = {"media"};
inline constexpr std::array<std::string_view, 2> kDisksMountedInRun = {"run", "media"};

// A chosen folder that is neither in the home folder nor on a disk.
inline constexpr std::string_view kNotHomeOrDisk = "Choose your home folder, a folder in it, or a disk.";

// `computer_add_folder`: the folder chooser; the chosen folder, its links and ".." resolved, is granted when
// it is the home folder or in it, or a disk's folder under /Volumes or in one, or a disk's folder mounted as
// Linux desktops mount the member's disks (`kDisksMounted`, `kDisksMountedInRun`) or in one. {"ok": true,
// "folders": the granted folders in `~/` form} (unchanged when the member chose none), or {"ok": false,
// "reason": kNotHomeOrDisk}.
base::Json computer_add_folder(shell::App& app, computer::Computer& computer);

// The question before an app kept out is let back in; {} is the app's name. Unanswered for `kLetInLimit`
// counts as no.
inline constexpr std::string_view kLetInTitle = "Let your wenlox agent work in {} again?";
inline constexpr std::string_view kLetInMessage =
    "You kept it out of {}. It works there again when you ask it to, as in your other apps, and every step "
    "is listed in History. You can keep it out again at any time.";
inline constexpr std::string_view kLetInYes = "Let it in";
inline constexpr std::string_view kLetInNo = "Keep it out";
inline constexpr auto kLetInLimit = std::chrono::seconds{600};

// `computer_never_app`: keeps the app (its name trimmed of white space) out, or lets it back in, names
// compared without regard to ASCII letter case; letting a listed app in asks the member first. {"never_apps":
// the list afterwards}, or {"never_apps": the list as it stood, "cancelled": true} when they kept it out.
base::Json computer_never_app(shell::App& app, computer::Computer& computer, std::string_view app_name,
                              bool never, base::Clock& clock = base::system_clock());

}  // namespace commands
