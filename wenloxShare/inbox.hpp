// The Share extension's whole view of the desktop program's share folder: which workspaces it offers, the
// hidden staging folder of one share, publishing a share (its record item.json, then the folder moved to its
// published name), and the desktop program's answer, which is removed once read. The desktop program makes
// the folder with `in` and `out`; this side never makes them.
//
//     workspaces.json      the workspaces to offer, written by the desktop program
//     in/.<id>.part/       one share while it is being staged (a name the desktop program passes over)
//     in/<id>/             the published share: its files and item.json
//     out/<id>.json        the desktop program's answer to that share
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wenloxShare {

inline constexpr std::string_view kRecord = "item.json";

// One workspace the desktop program offers.
struct Workspace {
    std::string id;
    std::string name;
    bool operator==(const Workspace&) const = default;
};

// What the desktop program said about one share.
struct Answer {
    bool ok = false;
    std::optional<std::string> workspace;  // the name it gives the workspace
    std::vector<std::string> added;        // the names the files were added under
    std::vector<std::string> refused;      // the explanation of each refused file
    bool signedOut = false;
    std::optional<std::string> said;  // why the whole share was not taken
    bool operator==(const Answer&) const = default;
};

// A new share identifier: a random version-4 UUID in upper case.
std::string shareIdentifier();

class Inbox {
public:
    // On the share folder of the desktop program this extension belongs to.
    Inbox();
    explicit Inbox(std::filesystem::path base);

    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path incoming() const;
    std::filesystem::path answers() const;

    // The offered workspaces, valid entries in file order; nothing when the list cannot be read at all.
    std::optional<std::vector<Workspace>> workspaces() const;
    // Makes the staging folder `in/.<id>.part` (never `in` itself); the system's words when it cannot.
    std::expected<std::filesystem::path, std::string> stage(std::string_view id) const;
    // Writes the record {"workspace", "files"} whole into the staging folder, then moves the folder to
    // `in/<id>` in one step; the system's words when either fails (then nothing is published).
    std::expected<void, std::string> deliver(std::string_view id, const std::filesystem::path& staged,
                                             std::string_view workspace,
                                             const std::vector<std::string>& files) const;
    // The answer to the share, removed once read; nothing while no readable answer exists (one that is not a
    // JSON object stays where it is).
    std::optional<Answer> answer(std::string_view id) const;

private:
    std::filesystem::path base_;
};

}  // namespace wenloxShare
