#include "plugins/figma.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/files.hpp"
#include "base/say.hpp"
#include "base/text.hpp"
#include "plugins.hpp"
#include "shell/paths.hpp"
#include "wenlox/build.hpp"

namespace plugins {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Id = std::int64_t;

constexpr std::string_view kPairOpen = "window.WENLOX_PAIR = \"";
constexpr std::string_view kPluginName = "wenlox";

// An entry's id, or one of the ids it names: a JSON integer within the signed 64-bit range; anything else is
// no id.
std::optional<Id> id_of(const Json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto unsigned_value = value->get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Id>::max())) return std::nullopt;
        return static_cast<Id>(unsigned_value);
    }
    return value->get<Id>();
}

std::optional<Id> id_at(const Json& object, std::string_view key) {
    return id_of(base::json::member(object, key));
}

const Json& metadata_of(const Json& entry) {
    static const Json none = Json::object();
    const Json* metadata = base::json::member(entry, "fileMetadata");
    return metadata ? *metadata : none;
}

std::string type_of(const Json& entry) {
    return base::json::text_at(metadata_of(entry), "type");
}

// Paths compared component by component, so that a doubled or trailing "/" makes no difference.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (part.empty() || (part == "." && !parts.empty())) continue;
        parts.push_back(part.string());
    }
    return parts;
}

bool points_at(const Json& entry, const fs::path& file) {
    const Json* path = base::json::member(entry, "manifestPath");
    return path && path->is_string() && components(path->get<std::string>()) == components(file);
}

// The first entry that has the id.
const Json* entry_with(const std::vector<Json>& entries, Id id) {
    for (const Json& entry : entries)
        if (id_at(entry, "id") == id) return &entry;
    return nullptr;
}

// The file of the folder as Figma's list names it.
std::string shown(const fs::path& folder, std::string_view name) {
    return fmt::format("{}/{}", folder.string(), name);
}

bool one_of(const std::vector<Id>& ids, std::optional<Id> id) {
    return id && std::ranges::find(ids, *id) != ids.end();
}

// The code in a laid page's pairing line, when it is one the page may keep.
std::optional<std::string> pairing_in(std::string_view page) {
    if (!base::text::valid(page)) return std::nullopt;
    const auto open = page.find(kPairOpen);
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view rest = page.substr(open + kPairOpen.size());
    const auto close = rest.find("\";");
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view code = rest.substr(0, close);
    if (!pair_ok(code)) return std::nullopt;
    return std::string(code);
}

}  // namespace

std::mutex FIGMA_LAYING;

std::expected<fs::path, std::string> figma_dir() {
    const auto data = shell::data_folder(build::kIdentifier);
    if (!data) return std::unexpected(std::string(shell::kNoDataFolder));
    return *data / kFigmaResources;
}

std::pair<std::string, bool> paired_ui(std::string_view bytes, std::string_view code) {
    if (!base::text::valid(bytes) || bytes.find(kPairPlaceholder) == std::string_view::npos)
        return {std::string(bytes), false};
    const std::string line = fmt::format(fmt::runtime(kPairLine), code);
    std::string paired;
    std::size_t at = 0;
    for (auto found = bytes.find(kPairPlaceholder); found != std::string_view::npos;
         found = bytes.find(kPairPlaceholder, at)) {
        paired += bytes.substr(at, found - at);
        paired += line;
        at = found + kPairPlaceholder.size();
    }
    paired += bytes.substr(at);
    return {std::move(paired), true};
}

std::expected<std::vector<std::string>, std::string> figma_resources() {
    std::vector<std::string> files;
    for (const auto name : kFigmaFiles) {
        auto bytes = resource(fs::path(kFigmaResources) / name);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        files.push_back(std::move(*bytes));
    }
    return files;
}

std::expected<void, std::string> lay_figma(const fs::path& folder, const std::vector<std::string>& files) {
    std::lock_guard hold{FIGMA_LAYING};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::error_text(error.value()));
    for (std::size_t i = 0; i < std::size(kFigmaFiles) && i < files.size(); ++i) {
        if (auto written = write_own(folder / kFigmaFiles[i], files[i]); !written)
            return std::unexpected(base::error_text(written.error()));
    }
    return {};
}

bool listed_at(const std::vector<Json>& entries, const fs::path& folder) {
    for (const Json& entry : entries) {
        if (type_of(entry) != "manifest" || !points_at(entry, folder / "manifest.json")) continue;
        const Json& metadata = metadata_of(entry);
        const auto code = id_at(metadata, "codeFileId");
        const Json* code_entry = code ? entry_with(entries, *code) : nullptr;
        if (!code_entry || !points_at(*code_entry, folder / "code.js")) continue;
        const Json* uis = base::json::member(metadata, "uiFileIds");
        if (!uis || !uis->is_array() || uis->empty()) continue;
        const bool every_ui = std::ranges::all_of(*uis, [&](const Json& ui) {
            const auto id = id_of(&ui);
            const Json* ui_entry = id ? entry_with(entries, *id) : nullptr;
            return ui_entry && points_at(*ui_entry, folder / "ui.html");
        });
        if (every_ui) return true;
    }
    return false;
}

std::optional<std::vector<Json>> listed(const std::vector<Json>& entries, const fs::path& folder) {
    std::vector<Id> own;
    for (const Json& entry : entries) {
        if (type_of(entry) != "manifest") continue;
        if (base::json::text_at(entry, "lastKnownPluginId") != kFigmaPluginId &&
            !points_at(entry, folder / "manifest.json"))
            continue;
        if (const auto id = id_at(entry, "id")) own.push_back(*id);
    }

    std::vector<Id> dropped = own;
    std::optional<Id> largest;
    for (const Json& entry : entries) {
        const auto id = id_at(entry, "id");
        if (id && (!largest || *id > *largest)) largest = id;
        if (!one_of(own, id)) continue;
        const Json& metadata = metadata_of(entry);
        if (const auto code = id_at(metadata, "codeFileId")) dropped.push_back(*code);
        if (const Json* uis = base::json::member(metadata, "uiFileIds"); uis && uis->is_array())
            for (const Json& ui : *uis)
                if (const auto ui_id = id_of(&ui)) dropped.push_back(*ui_id);
    }
    // The three new ids must stay ids: numbering on past the largest signed 64-bit one would wrap.
    if (largest && *largest > std::numeric_limits<Id>::max() - 3) return std::nullopt;
    const Id n = largest ? *largest + 1 : 1;

    std::vector<Json> kept;
    for (const Json& entry : entries) {
        if (one_of(dropped, id_at(entry, "id")) || one_of(own, id_at(metadata_of(entry), "manifestFileId")))
            continue;
        kept.push_back(entry);
    }
    kept.push_back({{"id", n},
                    {"manifestPath", shown(folder, "manifest.json")},
                    {"lastKnownName", kPluginName},
                    {"lastKnownPluginId", kFigmaPluginId},
                    {"fileMetadata",
                     {{"type", "manifest"}, {"codeFileId", n + 1}, {"uiFileIds", Json::array({n + 2})}}}});
    kept.push_back({{"id", n + 1},
                    {"manifestPath", shown(folder, "code.js")},
                    {"fileMetadata", {{"type", "code"}, {"manifestFileId", n}}}});
    kept.push_back({{"id", n + 2},
                    {"manifestPath", shown(folder, "ui.html")},
                    {"fileMetadata", {{"type", "ui"}, {"manifestFileId", n}}}});
    return kept;
}

Registration register_figma(const fs::path& settings, const fs::path& folder,
                            const std::function<bool()>& figma_runs) {
    using Kind = Registration::Kind;
    const auto not_entered = [](std::string why) { return Registration{Kind::not_entered, std::move(why)}; };
    const auto unwritten = [&](int error) {
        return not_entered(fmt::format(fmt::runtime(kSettingsUnwritten), base::error_text(error)));
    };

    // Decided before Figma is looked at, so it holds while Figma runs.
    if (const auto entries = figma_list(settings); entries && listed_at(*entries, folder))
        return {Kind::already};
    if (figma_runs()) return {Kind::figma_open};

    const auto bytes = base::read_regular(settings);
    if (!bytes && bytes.error() == ENOENT) return not_entered(std::string(kFigmaNotHere));
    if (!bytes)
        return not_entered(fmt::format(fmt::runtime(kSettingsUnread), base::error_text(bytes.error())));

    auto parsed = base::json::parse(*bytes);
    if (!parsed || !parsed->is_object()) return not_entered(std::string(kSettingsShape));
    std::vector<Json> entries;
    if (const Json* list = base::json::member(*parsed, "localFileExtensions")) {
        if (!list->is_array()) return not_entered(std::string(kSettingsShape));
        entries = list->get<std::vector<Json>>();
    }
    auto fresh = listed(entries, folder);
    if (!fresh) return not_entered(std::string(kSettingsShape));
    (*parsed)["localFileExtensions"] = std::move(*fresh);
    const auto text = base::json::compact(*parsed);
    if (!text) return not_entered(std::string(kSettingsShape));

    // The new file takes the old one's permission bits before a byte is written to it, and is removed on
    // every way out but the rename.
    auto sibling = base::Sibling::make(settings, base::sibling_of(settings), base::Keep::mode_and_attributes);
    if (!sibling) return unwritten(sibling.error().error);
    if (auto written = base::write_all(sibling->fd(), *text); !written) return unwritten(written.error());
    if (figma_runs()) return {Kind::figma_open};
    if (auto placed = sibling->put_in_place(); !placed && !sibling->placed())
        return unwritten(placed.error().error);
    return {Kind::listed};
}

std::expected<void, int> replace_own(const fs::path& file, std::string_view bytes) {
    auto sibling = base::Sibling::make(file, base::sibling_of(file));
    if (!sibling) return std::unexpected(sibling.error().error);
    if (::fchmod(sibling->fd(), 0600) != 0) return std::unexpected(errno);
    if (auto written = base::write_all(sibling->fd(), bytes); !written) return written;
    if (auto placed = sibling->put_in_place(); !placed && !sibling->placed())
        return std::unexpected(placed.error().error);
    return {};
}

std::expected<std::optional<std::vector<std::string>>, std::string> follow_figma(const fs::path& folder) {
    std::lock_guard hold{FIGMA_LAYING};
    std::error_code error;
    if (!fs::is_regular_file(folder / "manifest.json", error)) return std::nullopt;
    auto files = figma_resources();
    if (!files) return std::unexpected(std::move(files.error()));

    std::vector<std::string> replaced;
    for (std::size_t i = 0; i < std::size(kFigmaFiles); ++i) {
        const std::string_view name = kFigmaFiles[i];
        const fs::path file = folder / name;
        const auto laid = base::read_regular(file);
        std::string bytes = std::move((*files)[i]);
        // A paired page stays paired; one laid without a pairing stays without.
        if (name == "ui.html" && laid)
            if (const auto code = pairing_in(*laid)) bytes = paired_ui(bytes, *code).first;
        if (laid && *laid == bytes) continue;
        if (auto written = replace_own(file, bytes); !written)
            return std::unexpected(
                fmt::format(fmt::runtime(kNotReplaced), name, base::error_text(written.error())));
        replaced.emplace_back(name);
    }
    return replaced;
}

void follow_at_start() {
    const auto folder = figma_dir();
    if (!folder) return;
    const auto followed = follow_figma(*folder);
    if (!followed)
        base::say(fmt::runtime(kNotFollowed), followed.error());
    else if (*followed && !(*followed)->empty())
        base::say(fmt::runtime(kFollowed), fmt::join(**followed, ", "));
}

}  // namespace plugins
