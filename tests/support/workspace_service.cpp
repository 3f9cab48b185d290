#include "support/workspace_service.hpp"

namespace test_support {

struct WorkspaceService::State {
    std::mutex mutex;
    std::string workspace;
    std::string token;
};

WorkspaceService::WorkspaceService(Executor&, std::string workspace, std::string token)
    : state_(std::make_shared<State>()) {
    state_->workspace = std::move(workspace);
    state_->token = std::move(token);
}
WorkspaceService::~WorkspaceService() = default;
const std::string& WorkspaceService::workspace() const {
    return state_->workspace;
}
const std::string& WorkspaceService::token() const {
    return state_->token;
}
void WorkspaceService::folder(std::string, bool) {}
std::string WorkspaceService::file(std::string, std::string) {
    return {};
}
std::string WorkspaceService::file_from(std::string, std::filesystem::path) {
    return {};
}
std::optional<WorkspaceService::Kept> WorkspaceService::at(std::string_view) const {
    return std::nullopt;
}
std::map<std::string, WorkspaceService::Kept> WorkspaceService::all() const {
    return {};
}
std::string WorkspaceService::tag() const {
    return {};
}
base::Json WorkspaceService::listing() const {
    return {};
}
void WorkspaceService::fail(std::string, int) {}
void WorkspaceService::heal() {}

}  // namespace test_support
