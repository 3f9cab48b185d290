#include "plugins.hpp"

#include "base/files.hpp"

namespace plugins {

using base::Json;

std::optional<std::vector<Json>> figma_list(const std::filesystem::path& settings) {
    const auto bytes = base::read_regular(settings);
    if (!bytes) return std::nullopt;
    auto parsed = base::json::parse(*bytes);
    if (!parsed) return std::nullopt;
    const Json* list = base::json::member(*parsed, "localFileExtensions");
    if (!list || !list->is_array()) return std::nullopt;
    return list->get<std::vector<Json>>();
}

bool figma_listed(const std::filesystem::path& settings) {
    const auto list = figma_list(settings);
    if (!list) return false;
    for (const Json& entry : *list) {
        const Json* metadata = base::json::member(entry, "fileMetadata");
        if (metadata && base::json::text_at(*metadata, "type") == "manifest" &&
            base::json::text_at(entry, "lastKnownPluginId") == kFigmaPluginId)
            return true;
    }
    return false;
}

}  // namespace plugins
