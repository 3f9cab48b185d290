// The extension's side of the File Provider framework as a test sets it: the bundle's Info.plist values and
// identifier, the extension's own folder, the user database, the platform's home and the system's version,
// a manager per domain, and the log lines written. Install it with
// `mac::Installed<mac::provider::Extension>`; the test keeps a pointer to change it or read it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mac/provider.hpp"

namespace test_support {

struct FakeExtension final : mac::provider::Extension {
    struct Logged {
        std::string subsystem;
        std::string category;
        std::string line;
        bool operator==(const Logged&) const = default;
    };

    std::unique_ptr<mac::provider::Manager> manager(std::string_view domain) override {
        std::lock_guard hold{mutex};
        if (!managers) return nullptr;
        return managers(std::string(domain));
    }
    void log(std::string_view subsystem, std::string_view category, std::string_view line) override {
        std::lock_guard hold{mutex};
        logged.push_back({std::string(subsystem), std::string(category), std::string(line)});
    }
    std::optional<base::Json> info(std::string_view key) override {
        std::lock_guard hold{mutex};
        const auto found = plist.find(std::string(key));
        if (found == plist.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> bundle_identifier() override {
        std::lock_guard hold{mutex};
        return bundle;
    }
    std::optional<std::filesystem::path> support_folder() override {
        std::lock_guard hold{mutex};
        return support;
    }
    std::optional<std::filesystem::path> home_of(uid_t user) override {
        std::lock_guard hold{mutex};
        const auto found = homes.find(user);
        if (found == homes.end()) return std::nullopt;
        return found->second;
    }
    std::filesystem::path platform_home() override {
        std::lock_guard hold{mutex};
        return home;
    }
    int major_version() override {
        std::lock_guard hold{mutex};
        return version;
    }

    std::vector<Logged> lines() const {
        std::lock_guard hold{mutex};
        return logged;
    }

    mutable std::mutex mutex;
    std::map<std::string, base::Json> plist;
    std::optional<std::string> bundle;
    std::optional<std::filesystem::path> support;
    std::map<uid_t, std::filesystem::path> homes;
    std::filesystem::path home = "/nonexistent-container";
    int version = 14;
    // Makes the manager of a domain; none installed: no domain has one.
    std::function<std::unique_ptr<mac::provider::Manager>(const std::string& domain)> managers;
    std::vector<Logged> logged;
};

}  // namespace test_support
