// The program's page-command permissions: its own manifest, made from the command table's names (an allow
// and a deny permission for each), the two window grants, and the table they resolve to with the
// framework's manifests. Only the web app's HTTPS pages, on its host bare or with the www label, may call
// anything: the main window every page command but `resident_open` and a few read-mostly framework
// commands, the glance panel three commands, the built-in pages nothing.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "shell/acl.hpp"

namespace context {

// The window labels the grants name.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kGlanceWindow = "glance";

// `__app-acl__`: for each page command `allow-` and `deny-` and its name with hyphens for underscores,
// sorted by identifier.
acl::Manifest program_manifest();

// The program's manifest beside the framework's.
acl::Manifests manifests();

// The grants of the main window and the glance panel, over the web app's host of the build given.
std::vector<acl::Grant> grants(std::string_view web_host);

// The table of the build's web app host, made once.
std::shared_ptr<const acl::Table> program_table();

}  // namespace context
