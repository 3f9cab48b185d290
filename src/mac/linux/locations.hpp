// This build's File Provider locations over FUSE, as the domain manager (file_provider.cpp) and the host
// program (wenlox-files) both see them: where a workspace's folder lies (`~/wenlox/<name>`), the record of
// the registered domains, the mounts the system has, unmounting through fusermount3, the desktop's
// file-manager bookmarks, and the words the manager and a host speak: the host's readiness line and the
// extended attribute whose setting on a mount's root signals its working set.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mac::locations {

// The device FUSE is reached through; locations need it and fusermount3.
inline constexpr std::string_view kFuseDevice = "/dev/fuse";
// The host's program, beside this one, and the file system type its mounts show.
inline constexpr std::string_view kHost = "wenlox-files";
inline constexpr std::string_view kFileSystem = "fuse.wenlox-files";
// The folder under the member's home that holds the locations.
inline constexpr std::string_view kFolder = "wenlox";
// What a host prints on its standard output once its mount serves, and before the reason it could not.
inline constexpr std::string_view kReady = "mounted";
inline constexpr std::string_view kFailed = "failed: ";
// Setting this attribute (to anything) on a mount's root tells its host that the working set changed; it
// answers once the next lookup is sure to see the service afresh.
inline constexpr std::string_view kSignalAttribute = "user.wenlox.working-set";
// How long a host may take to mount, and fusermount3 to unmount.
inline constexpr std::chrono::seconds kMountLimit{20};
inline constexpr std::chrono::seconds kUnmountLimit{10};

// One registered domain: the workspace's id and name, and the folder it is mounted at.
struct Registered {
    std::string id;
    std::string name;
    std::filesystem::path path;
    bool operator==(const Registered&) const = default;
};

// The folder that holds the locations: `~/wenlox`.
std::optional<std::filesystem::path> root();
// The file the registered domains are kept in, in this build's state folder.
std::optional<std::filesystem::path> registry_file();
// A domain's own folder for files on their way in and out (its fetched copies), in the cache folder; named
// by a digest of the id, so that an id never chooses where files are written.
std::optional<std::filesystem::path> incoming(std::string_view id);

// The registry, read whole (empty when missing or damaged), and written whole.
std::vector<Registered> read_registry(const std::filesystem::path& file);
std::expected<void, int> write_registry(const std::filesystem::path& file,
                                        const std::vector<Registered>& all);

// The folder name a workspace name gives: "/" and control characters become "-", and a name that would be
// no folder of its own ("", ".", "..") becomes the id's.
std::string folder_name(std::string_view name, std::string_view id);

// Whether the system has a FUSE mount at exactly this folder (the process's mount table).
bool mounted(const std::filesystem::path& folder);
// Whether that mount answers: its file system answers the kernel's questions (a host that died leaves one
// that does not, though its root's attributes may be held a while yet).
bool answering(const std::filesystem::path& folder);
// Unmounts the folder through fusermount3: at once, or lazily (the mount goes from the tree now, and from
// the system once nothing uses it). The tool's words when it failed.
std::expected<void, std::string> unmount(const std::filesystem::path& folder, bool lazy);

// The GTK bookmarks file the desktop's file manager shows in its side bar.
std::optional<std::filesystem::path> bookmarks_file();
// Adds a bookmark of the folder under the label unless one of it is there; removes every bookmark of it.
void bookmark(const std::filesystem::path& folder, std::string_view label);
void unbookmark(const std::filesystem::path& folder);
// A folder's bookmark address: "file://" and its path, percent-encoded but for "/".
std::string bookmark_address(const std::filesystem::path& folder);

}  // namespace mac::locations
