// This computer's settings as kept in computer.json, and the changes the program makes to them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "wenlox/build.hpp"

namespace computer {

// The pairing with the service; null in the file while This computer is not paired.
struct Pairing {
    std::string token;  // sent as the bearer token of every executor request
    std::string api;    // the API base; executor paths are appended to it as they stand
    std::string user;   // the member the pairing belongs to
    bool operator==(const Pairing&) const = default;
};

// The persisted settings, in the order of the keys in the file.
struct Config {
    std::uint32_t schema = 0;
    bool enabled = false;
    std::vector<std::string> folders;
    std::vector<std::string> never_apps;
    std::optional<Pairing> pairing;
    std::string machine;
    bool finder_off = false;
    std::vector<std::string> servers;
    std::vector<std::string> coding;
    std::vector<std::string> coding_full;
    bool operator==(const Config&) const = default;
};

// The identifier under which the desktop program keeps its files (a setting of the build).
inline constexpr std::string_view kIdentifier = build::kIdentifier;

// Where computer.json lies: in the application's configuration folder when there is one, else in `.wenlox`
// in the home folder.
std::filesystem::path config_file(const std::optional<std::filesystem::path>& app_config_folder);

// Reads the text of computer.json: exactly one object; missing keys take their defaults and unknown keys are
// ignored; a key given twice, a value of the wrong type or a pairing without token, api or user is an error.
std::expected<Config, std::string> parse_config(std::string_view text);

// The file's settings; the defaults when it is missing, unreadable, invalid or no regular file (a named pipe
// in its place gives them at once). Links are followed.
Config load_config(const std::filesystem::path& file);

// The exact bytes of computer.json for these settings: two-space indentation, keys in the order above, no
// newline at the end. Fails only when this process runs out of memory.
std::expected<std::string, std::string> serialise(const Config& config);

// Writes computer.json whole without ever leaving it torn or readable by others, and so that it survives a
// power loss: the text goes to a new file of mode 0600 beside it, is flushed and renamed over it, and the
// folder is flushed; missing parent folders are made with mode 0700. Where computer.json is a symbolic link,
// the file the link leads to is the one replaced. A file there that does not hold valid settings is first
// kept beside itself as `computer.json.invalid-<UTC time>` (mode 0600). The error says why, in the system's
// words.
std::expected<void, std::string> write_config(const std::filesystem::path& file, std::string_view text);

// The lock a running agent holds on its settings for its whole life, so that a second agent never runs on
// the same computer.json, however it is reached: taken without waiting on the file the settings' links lead
// to, as `computer.json.lock` beside that file. Its folder is made when missing, as a write of the settings
// would make it. Where that lock file can be neither made nor opened (a folder the member may not write),
// the folder itself is locked, which needs no file; where neither can be had, no lock can, and the error is
// the system's for the file beside the settings.
std::filesystem::path lock_file(const std::filesystem::path& file);
std::expected<base::LockFile, base::LockFile::NotTaken> lock_settings(const std::filesystem::path& file);

// Removes what a write of the program's own files in the settings' folder left half made when the program
// was ended in the middle of it: a hidden sibling (`base::is_sibling`), or one of the form an earlier version
// wrote (".<name>.<uuid>"), top level only, never through a link. Called with the settings' lock held, so
// that no other run is writing one.
void clear_half_written(const std::filesystem::path& folder);

// The changes the program makes to the settings. Each goes through `Computer::update`.
namespace changes {

// Start-up's repair: the layout version becomes 1 and an empty machine identifier becomes a new one.
void repair(Config& config);
void pair(Config& config, Pairing pairing);
// A poll answered with 401: the pairing is gone.
void unpair(Config& config);
void switch_off(Config& config);
// Switching on after the member's consent: with no folder granted, `first_folder` (the home folder) becomes
// the only one.
void switch_on(Config& config, std::string_view first_folder);
// Appended unless an entry with exactly this text is there.
void grant(Config& config, std::string_view folder);
// Removes every entry equal to the folder or whose `~/` form equals it.
void take_back(Config& config, std::string_view folder);
// Removes every entry naming the app without regard to ASCII letter case, then appends the name as given
// when the app is kept out and the name is not empty.
void keep_out(Config& config, std::string_view app, bool out);
void allow_server(Config& config, std::string_view address);
void forget_server(Config& config, std::string_view address);
// Appended unless an entry names the same path component by component.
void allow_coding(Config& config, std::string_view folder);
void forget_coding(Config& config, std::string_view folder);
void give_full_coding(Config& config, std::string_view folder);
// Removes every full-control entry that names the folder: both trimmed of white space, `~` read as the home
// folder, compared component by component, so whatever giving stored goes. Gives the folder trimmed of white
// space and every trailing "/", the folder whose coding sessions are halted; nothing when that leaves no
// text.
std::optional<std::string> take_full_coding(Config& config, std::string_view folder);
void finder(Config& config, bool on);

}  // namespace changes

}  // namespace computer
