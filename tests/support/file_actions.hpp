// The file manager's side of a desktop test: what PCManFM's library (libfm, which PCManFM and its Qt sibling
// build their menus with) offers among a file's actions in the test's home, and choosing one, as its menu
// would. Linked into the desktop tests alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// One action offered for a file: the name its menu shows and its command line as written.
struct FileAction {
    std::string name;
    std::string command;
    bool operator==(const FileAction&) const = default;
};

// The actions the file manager's menu offers for the file (or folder), as read from the XDG data folders now.
std::vector<FileAction> file_actions(const std::filesystem::path& file);

// Chooses the action of that name for the file, as its menu item would; why not, when it did not start.
std::optional<std::string> choose_action(const std::filesystem::path& file, const std::string& name);

}  // namespace test_support
