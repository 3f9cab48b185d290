#include "commands/this_computer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/home.hpp"
#include "base/text.hpp"
#include "computer/code/folders.hpp"
#include "computer/code/shown.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/paths.hpp"
#include "computer/core/settings.hpp"
#include "computer/core/switching.hpp"
#include "computer/platform/mac/services.hpp"
#include "computer/relay.hpp"
#include "mac/permissions.hpp"

namespace commands {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The folders in `~/` form, as valid UTF-8: a folder the chooser gave may hold any bytes.
Json shown(const std::vector<std::string>& folders) {
    Json list = Json::array();
    for (const std::string& folder : folders)
        list.push_back(computer::code::shown(folder));
    return list;
}

Json opened(bool ok) {
    return Json{{"ok", ok}};
}

Json granted(const computer::Computer& computer) {
    return Json{{"ok", true}, {"folders", shown(computer.snapshot().folders)}};
}

// The text with white space trimmed at both ends, then every "/" at its end dropped.
std::string_view coding_key(std::string_view folder) {
    std::string_view key = base::text::trim(folder);
    while (key.ends_with('/'))
        key.remove_suffix(1);
    return key;
}

// The chosen folder with its links, "." and ".." resolved as far as it exists and the rest taken by its
// text, without a trailing "/": a folder the file system cannot resolve is judged where it leads, so a ".."
// after names that do not exist cannot climb out of the home folder or a disk unseen.
fs::path where(const fs::path& chosen) {
    std::error_code error;
    fs::path folder = fs::weakly_canonical(chosen, error);
    if (error) folder = chosen.lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

// Whether the folder is a mount of its own (not merely a folder of the file system it lies on).
bool mounted_at(const fs::path& folder) {
    struct statx info {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
    if (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // A kernel that does not say it: a mount of another file system at least.
    struct stat here {
    }, above{};
    return ::lstat(folder.c_str(), &here) == 0 && ::lstat(folder.parent_path().c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

// A disk's own folder, or anything on it: under /Volumes, as a Mac mounts them, or where Linux desktops mount
// the member's disks, /media/<member>/ and /run/media/<member>/, a disk's folder there being a mount.
bool on_a_disk(const fs::path& path) {
    const auto parts = computer::components(path.native());
    if (parts.size() > 2 && parts[0] == "/" && parts[1] == "Volumes") return true;
    const auto member = base::login_name();
    if (!member) return false;
    using Folders = std::span<const std::string_view>;
    for (const Folders media : {Folders{kDisksMounted}, Folders{kDisksMountedInRun}}) {
        // "/", the folders, the member, the disk's own folder.
        const std::size_t disk = media.size() + 2;
        if (parts.size() <= disk || parts[0] != "/" || parts[media.size() + 1] != *member) continue;
        if (!std::equal(media.begin(), media.end(), parts.begin() + 1)) continue;
        fs::path folder = "/";
        for (std::size_t at = 1; at <= disk; ++at)
            folder /= parts[at];
        return mounted_at(folder);
    }
    return false;
}

}  // namespace

Json computer_pair(computer::Computer& computer, std::string_view token, std::string_view api,
                   std::string_view user, const Service& service) {
    while (api.ends_with('/'))
        api.remove_suffix(1);
    // The prefix holds three characters, so a token that begins with it is at least that long.
    if (api != service.origin || !token.starts_with(service.token_prefix)) return Json{{"ok", false}};
    computer.update([&](computer::Config& config) {
        computer::changes::pair(
            config, {.token = std::string{token}, .api = std::string{api}, .user = std::string{user}});
    });
    return Json{{"ok", true}};
}

Json computer_status(computer::Computer& computer) {
    const computer::Config config = computer.snapshot();
    Json status = Json::object();
    status["supported"] = true;
    status["platform"] = computer::kPlatform;
    status["paired"] = config.pairing ? Json(config.pairing->user) : Json(nullptr);
    status["enabled"] = config.enabled;
    status["folders"] = shown(config.folders);
    status["never_apps"] = config.never_apps;
    status["machine"] = config.machine;
    status["name"] = computer::settings::mac::name();
    status["full_disk"] = computer::settings::mac::full_disk();
    status["switches"] = computer::settings::mac::switches();
    return status;
}

Json computer_servers(computer::Computer& computer) {
    return Json{{"servers", computer.snapshot().servers}};
}

Json computer_remove_server(computer::Computer& computer, std::string_view address) {
    computer::relay::forget(computer, address);
    return computer_servers(computer);
}

Json computer_forget_coding(computer::Computer& computer, std::string_view folder) {
    const std::string_view key = coding_key(folder);
    computer.update([&](computer::Config& config) {
        computer::code::forget(config.coding, key);
        computer::code::forget(config.coding_full, key);
    });
    computer::halt_coding(key, computer::kTakenBack);
    return Json{{"folders", shown(computer.snapshot().coding)}};
}

Json computer_remove_folder(computer::Computer& computer, std::string_view folder) {
    bool taken = false;
    computer.update([&](computer::Config& config) {
        const auto before = config.folders.size();
        computer::changes::take_back(config, folder);
        taken = config.folders.size() != before;
    });
    // A session started there earlier would go on working in a folder the member no longer grants.
    if (taken) computer::halt_coding(folder, computer::kTakenBack);
    return Json{{"folders", shown(computer.snapshot().folders)}};
}

Json computer_open_privacy(computer::Computer& computer, std::string_view pane) {
    if (!computer.enabled()) return opened(false);
    const auto row = std::ranges::find(kPanes, pane, [](const auto& entry) { return entry.first; });
    if (row == kPanes.end()) return opened(false);
    auto& permissions = ::mac::permissions();
    if (pane == "screen" && !permissions.screen_capture()) permissions.ask_screen_capture();
    if (pane == "accessibility" && !permissions.trusted()) computer::platform::mac::ask_trusted();
    return opened(computer::settings::mac::open_pane(row->second));
}

Json computer_full_disk_access(computer::Computer& computer) {
    if (!computer.enabled()) return opened(false);
    return opened(computer::settings::mac::open_pane(kFullDiskPane));
}

Json computer_set_enabled(shell::App& app, computer::Computer& computer, bool on, base::Clock& clock) {
    return Json{{"enabled", computer::set_enabled(app, computer, on, clock)}};
}

Json computer_add_folder(shell::App& app, computer::Computer& computer) {
    const std::optional<fs::path> chosen = computer::choose_folder(app);
    if (!chosen || !chosen->is_absolute()) return granted(computer);
    const fs::path folder = where(*chosen);
    if (!computer::below(computer::resolved(computer::home()).native(), folder.native()) &&
        !on_a_disk(folder))
        return Json{{"ok", false}, {"reason", kNotHomeOrDisk}};
    computer.update([&](computer::Config& config) { computer::changes::grant(config, folder.native()); });
    return granted(computer);
}

Json computer_never_app(shell::App& app, computer::Computer& computer, std::string_view app_name, bool never,
                        base::Clock& clock) {
    const std::string_view name = base::text::trim(app_name);
    const std::vector<std::string> listed = computer.snapshot().never_apps;
    const bool kept_out = std::ranges::any_of(
        listed, [&](const std::string& entry) { return base::text::ascii_iequal(entry, name); });
    if (kept_out && !never &&
        !computer::ask(app, fmt::format(fmt::runtime(kLetInTitle), name),
                       fmt::format(fmt::runtime(kLetInMessage), name), kLetInYes, kLetInNo, kLetInLimit,
                       clock))
        return Json{{"never_apps", listed}, {"cancelled", true}};
    computer.update([&](computer::Config& config) { computer::changes::keep_out(config, name, never); });
    return Json{{"never_apps", computer.snapshot().never_apps}};
}

}  // namespace commands
