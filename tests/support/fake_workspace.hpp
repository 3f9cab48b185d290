// A workspace the test fills in: running apps (those the window server shows and those it does not), known
// kinds and the apps that open them; its running apps can stay unseen for the next calls (`unseen`).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mac/workspace.hpp"

namespace test_support {

struct FakeWorkspace final : mac::Workspace {
    std::vector<mac::RunningApp> apps;
    std::vector<mac::RunningApp> elsewhere;                         // the apps the window server does not see
    std::set<std::int64_t> quits;                                   // the pids that take a terminate
    std::map<std::string, std::string> types;                       // extension → type identifier
    std::set<std::pair<std::string, std::string>> conformances;     // (type, to)
    std::map<std::string, std::filesystem::path> default_for_type;  // type → app
    std::map<std::string, std::vector<std::filesystem::path>> for_type;
    std::map<std::filesystem::path, std::vector<mac::DocumentType>> declared;
    std::map<std::filesystem::path, std::filesystem::path> default_for_file;
    std::map<std::filesystem::path, std::string> names;  // app → the name the system shows
    std::vector<std::filesystem::path> for_links;
    std::vector<std::int64_t> terminated;  // what `terminate` was asked

    std::size_t unseen = 0;  // how many of the next calls of `running` see no app at all
    bool hidden = false;

    std::vector<mac::RunningApp> running() override {
        hidden = unseen > 0;
        if (hidden) {
            --unseen;
            return {};
        }
        return apps;
    }
    // Asked after `running`, it sees what that call saw.
    std::vector<mac::RunningApp> running_elsewhere() override {
        if (hidden) return {};
        return elsewhere;
    }
    bool terminate(std::int64_t pid) override {
        terminated.push_back(pid);
        return quits.contains(pid);
    }
    std::optional<std::string> type_of_extension(std::string_view extension) override {
        const auto found = types.find(std::string(extension));
        if (found == types.end()) return std::nullopt;
        return found->second;
    }
    bool conforms(std::string_view type, std::string_view to) override {
        return conformances.contains({std::string(type), std::string(to)});
    }
    std::optional<std::filesystem::path> default_app_for_type(std::string_view type) override {
        const auto found = default_for_type.find(std::string(type));
        if (found == default_for_type.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::filesystem::path> apps_for_type(std::string_view type) override {
        const auto found = for_type.find(std::string(type));
        return found == for_type.end() ? std::vector<std::filesystem::path>{} : found->second;
    }
    std::vector<mac::DocumentType> document_types(const std::filesystem::path& app) override {
        const auto found = declared.find(app);
        return found == declared.end() ? std::vector<mac::DocumentType>{} : found->second;
    }
    std::optional<std::filesystem::path> default_app_for_file(const std::filesystem::path& file) override {
        const auto found = default_for_file.find(file);
        if (found == default_for_file.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::filesystem::path> apps_for_url(std::string_view) override { return for_links; }
    std::optional<std::string> app_name(const std::filesystem::path& app) override {
        const auto found = names.find(app);
        if (found == names.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace test_support
