// Linux has no window server of the Mac's kind, so no app runs in the Mac's sense. The list of running apps
// stays empty rather than naming the member's shells and daemons, which an act could then quit; no app is
// registered to open a kind of file or a link, and no type is known.
#include <memory>

#include "mac/workspace.hpp"

namespace mac {
namespace {

struct LinuxWorkspace final : Workspace {
    std::vector<RunningApp> running() override { return {}; }
    bool terminate(std::int64_t) override { return false; }
    std::optional<std::string> type_of_extension(std::string_view) override { return std::nullopt; }
    bool conforms(std::string_view, std::string_view) override { return false; }
    std::optional<std::filesystem::path> default_app_for_type(std::string_view) override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> apps_for_type(std::string_view) override { return {}; }
    std::vector<DocumentType> document_types(const std::filesystem::path&) override { return {}; }
    std::optional<std::filesystem::path> default_app_for_file(const std::filesystem::path&) override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> apps_for_url(std::string_view) override { return {}; }
};

}  // namespace

template <>
std::unique_ptr<Workspace> built_in<Workspace>() {
    return std::make_unique<LinuxWorkspace>();
}

}  // namespace mac
