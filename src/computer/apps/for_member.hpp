// The member's own openings, asked from the page's file browser (their page commands are in
// commands/openings.hpp): a file opened in front of the member in its default app or one named, and an app
// opened by its name. They keep to the agent's limits: only what lies in the granted folders is opened, and a
// file whose opening would run, install or unpack something never is. Nothing here changes a file.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/acts/not_opened.hpp"
#include "computer/core/computer.hpp"

namespace computer::apps {

inline constexpr std::string_view kNotAFile = "That is a folder, not a file.";

// A file opened for the member: its name, and the name of the app that opened it (empty when no default
// app is known).
struct ForMember {
    std::string name;
    std::string app;
    bool operator==(const ForMember&) const = default;
};

// Opens a file of the granted folders in front of the member, in `app` or its default app. A folder opens
// only when it is a Numbers, Pages or Keynote document.
std::expected<ForMember, acts::No> open_for_member(const std::vector<std::string>& folders,
                                                   std::string_view path,
                                                   std::optional<std::string_view> app);

// Opens an app by its name in front of the member, under the agent's rules for naming and reaching apps:
// the name it opened by, or the refusal (reason-framed where it has a code).
std::expected<std::string, std::string> open_app_for_member(Computer& computer, std::string_view name);

}  // namespace computer::apps
