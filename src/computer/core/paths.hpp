// The member's home folder and the `~/` form in which paths are shown to the member and the service.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace computer {

// The member's home folder as the system reports it; "/" when none can be found.
std::filesystem::path home();

// The path with its symbolic links, "." and ".." resolved; as given when that fails (it does not exist, say).
std::filesystem::path resolved(const std::filesystem::path& path);

// The path written from the home folder ("~/Documents/a.txt", the home folder itself "~/") when the home
// folder is a prefix of it component by component; any other path unchanged. A backslash is an ordinary
// character of a file name here and stays as it is.
std::string tilde(const std::filesystem::path& path);

// A path written from the home folder read back: "~" is the home folder and "~/…" the home folder joined with
// the rest; any other text (a tilde followed by a name included) is unchanged.
std::string untilde(std::string_view path);

// The components of a path the way paths are compared: the root as "/", then each name; empty components
// and "." (but a leading one of a relative path) are dropped, a trailing "/" does not count.
std::vector<std::string_view> components(std::string_view path);

// The components of `path` below `folder` when `folder` holds it (or is it), compared component by component;
// nothing otherwise. A folder with no components at all (an empty text) holds nothing.
std::optional<std::vector<std::string_view>> below(std::string_view folder, std::string_view path);

// Whether two paths name the same path component by component ("/a/b/" and "/a//b" are the same).
bool same_path(std::string_view a, std::string_view b);

// Removes from a list of folders every entry that is the folder's text exactly or whose `~/` form is: how the
// member's settings page names a folder it takes back.
void drop_folder(std::vector<std::string>& list, std::string_view folder);

}  // namespace computer
