// Files the member edits in their own apps, and the workspace files that stand in a workspace's Finder place.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.hpp"
#include "computer/acts/not_opened.hpp"
#include "computer/core/config.hpp"

namespace computer::finder {
class Finder;
}

namespace computer::workspace {

// Whether a workspace path stays inside the place it is joined to: not empty, no NUL byte, and every
// "/"-separated segment a plain name that does not begin with "." (so no leading, doubled or trailing "/",
// no "." or "..", and nothing hidden of the workspace is ever reached).
bool stays_in(std::string_view path);

// The local path of a workspace path inside a place's folder `root`, segment by segment; nothing when the
// path would not stay inside it.
std::optional<std::filesystem::path> where_in_the_place(const std::filesystem::path& root,
                                                        std::string_view path);

// The local file or folder inside the workspace's Finder place that stands for a workspace path, for showing
// it in Finder: any path that stays inside the place (workspace/place.hpp, `placed`). Blocks while the
// service is asked and the file awaited. A hook, so that a test of its callers can say where a file lies.
extern base::Hook<std::expected<std::filesystem::path, acts::No>(
    const Pairing& pairing, finder::Finder& finder, std::string_view workspace, std::string_view path)>
    shown_at;

}  // namespace computer::workspace
