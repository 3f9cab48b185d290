// The wenlox add-ins laid into other apps. What is here so far is what the rest of the program asks of them:
// whether Figma lists the program's plugin among its development plugins, read from Figma's own settings.
//
// plugins.hpp holds `figma_list` and `figma_listed`, which the poll's `presence::figma_laid` answers by;
// plugins/ holds where Figma keeps its settings, `plugins::mac::figma_settings` (mac.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace plugins {

// The identifier the plugin's manifest gives itself, and so the one Figma lists it by.
inline constexpr std::string_view kFigmaPluginId = "wenlox-figma-plugin";

// The entries of Figma's list of development plugins (`localFileExtensions`) in the settings file at that
// path; none when the file cannot be read, is not JSON, or holds no such list.
std::optional<std::vector<base::Json>> figma_list(const std::filesystem::path& settings);

// Whether that list holds the program's plugin: a manifest entry with the plugin's identifier, wherever it
// points. False whenever there is no list.
bool figma_listed(const std::filesystem::path& settings);

}  // namespace plugins
