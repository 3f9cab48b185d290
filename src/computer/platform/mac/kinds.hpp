// Which apps open what: the apps for a kind of file, the default app of one file, the kinds never opened on
// an agent's behalf, and the member's browsers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace computer::platform::mac {

// The type identifiers whose files run, install or unpack, in the order they are asked about.
inline constexpr std::string_view kRunsOrInstalls[] = {"public.executable", "com.apple.terminal.shell-script",
                                                       "com.apple.installer-package-archive",
                                                       "public.disk-image", "public.archive"};

// An app that opens a kind, and the roles ("Editor", "Viewer", …) its bundle declares for it: one per
// matching declaration, in declaration order, the empty text for a declaration without a role.
struct Opener {
    std::filesystem::path app;
    std::vector<std::string> roles;
    bool operator==(const Opener&) const = default;
};

// The apps that open files of an extension (any letter case): the default app first, then every other app
// that opens it, each once. A declaration matches by the kind's type identifier, else by the extension, both
// without regard to letter case. Empty when the system knows no type for the extension.
std::vector<Opener> openers_of_kind(std::string_view extension);

// The app that opens this file by default.
std::optional<std::filesystem::path> opener(const std::filesystem::path& file);

// Whether files of this extension run, install or unpack: programs, shell scripts, installer packages, disk
// images and archives of every kind. False for a kind the system does not know.
bool kind_runs_or_installs(std::string_view extension);

// The names of the apps that open web links, in the system's order: each bundle's file name without ".app"
// (or desktop entry's without ".desktop").
std::vector<std::string> browsers();

}  // namespace computer::platform::mac
