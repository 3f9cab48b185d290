// The wenlox add-ins, called hands, laid into other apps: the Office add-in's manifest, one per app, in the
// add-in folders of Word, Excel and PowerPoint, and the development plugin of the Figma desktop app in a
// folder of the application's own data, entered into Figma's own list of plugins. What they are laid from is
// among the application's resources (hands/office/, hands/figma/).
//
// plugins.hpp holds what both hands share: reading a resource `resource`, writing a file only the member can
// read `write_own` and `into_container`, the pairing code's form `pair_ok`, and whether Figma lists the
// plugin `figma_list`, `figma_listed`, `kFigmaPluginId`. plugins/office.hpp lays the Office manifests:
// the app table `kOffice`, `OfficeApp`, the paths `container`, `wef_folder`, `kManifest`, the stamped and
// paired manifest `versioned`, `paired_manifest`, the laying `lay_office`, `Laid`, `Laying` and the laying
// that never waits longer than the set-up may `laid_unless_asked`, `Here`, `LAYING`. plugins/figma.hpp lays
// the Figma plugin: `figma_dir`, `paired_ui`, `lay_figma`, `FIGMA_LAYING`, the registration `listed_at`,
// `listed`, `register_figma`, `Registration`, and keeping the laid files in step with this copy
// `follow_figma`, `replace_own`, `follow_at_start`. plugins/mac.hpp says where the Mac keeps what the hands
// depend on: `mac::figma_settings` and the apps holding the Office manifest `mac::office_laid`.
//
// The set-up act that drives them, `computer::add_ins::perform`, is an act family (computer/add_ins.hpp): it
// needs the agent's vocabulary, which lies above this layer.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace plugins {

// The identifier the plugin's manifest gives itself, and so the one Figma lists it by.
inline constexpr std::string_view kFigmaPluginId = "wenlox-figma-plugin";

// A resource that could not be read: the resolved path, then the system's words.
inline constexpr std::string_view kResourceUnread = "{}: {}";

// The whole bytes of a resource, given by its path inside the resource folder ("hands/office/manifest.xml");
// the framework's text when the path cannot be resolved, else `kResourceUnread`. This build's framework finds
// its resources without the application's handle.
std::expected<std::string, std::string> resource(const std::filesystem::path& relative);

// Writes the bytes as the whole file at `path`, made with mode 0600 or truncated, and then gives it mode
// 0600 (so a file that was there with other bits ends as the member's alone). The system's error number of
// the first step that failed.
std::expected<void, int> write_own(const std::filesystem::path& path, std::string_view bytes);

// `write_own`, after making the folder it lies in and every missing folder above it: the writer the set-up
// hands to the Office laying.
std::expected<void, int> into_container(const std::filesystem::path& path, std::string_view bytes);

// Whether a text is a pairing code: two parts joined by one '.', each of 1 to 128 ASCII letters, digits, '-'
// and '_'. Such a code goes into the add-ins' files as it stands: it holds nothing that needs escaping.
bool pair_ok(std::string_view code);

// The entries of Figma's list of development plugins (`localFileExtensions`) in the settings file at that
// path; none when the file cannot be read, is not JSON, or holds no such list.
std::optional<std::vector<base::Json>> figma_list(const std::filesystem::path& settings);

// Whether that list holds the program's plugin: a manifest entry with the plugin's identifier, wherever it
// points. False whenever there is no list.
bool figma_listed(const std::filesystem::path& settings);

}  // namespace plugins
