#include "plugins.hpp"

#include "base/files.hpp"

namespace plugins {
namespace {

using base::Json;

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool text_is(const Json* value, std::string_view text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace

std::optional<std::vector<Json>> figma_list(const std::filesystem::path& settings) {
    const auto bytes = base::read_regular(settings);
    if (!bytes) return std::nullopt;
    auto parsed = base::json::parse(*bytes);
    if (!parsed) return std::nullopt;
    const Json* list = member(*parsed, "localFileExtensions");
    if (!list || !list->is_array()) return std::nullopt;
    return list->get<std::vector<Json>>();
}

bool figma_listed(const std::filesystem::path& settings) {
    const auto list = figma_list(settings);
    if (!list) return false;
    for (const Json& entry : *list) {
        const Json* metadata = member(entry, "fileMetadata");
        if (metadata && text_is(member(*metadata, "type"), "manifest") &&
            text_is(member(entry, "lastKnownPluginId"), kFigmaPluginId))
            return true;
    }
    return false;
}

}  // namespace plugins
