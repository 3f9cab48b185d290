#include "support/fake_opener.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "mac/packages.hpp"
#include "mac/workspace.hpp"

namespace test_support {
namespace {

struct OpensNothing final : mac::Opener {
    mac::Opened open(const mac::Open&) override { return refused(); }
    mac::Shown reveal(const std::filesystem::path&) override { return std::unexpected(refused().error()); }
    static mac::Opened refused() {
        return std::unexpected(
            mac::OpenFailure{mac::OpenFailure::Kind::ended_in_failure, std::string{kTestsOpenNothing}});
    }
};

// Knows no type, no app and no link: what the workspace was before it read the machine's desktop records.
struct KnowsNothing final : mac::Workspace {
    std::vector<mac::RunningApp> running() override { return {}; }
    std::vector<mac::RunningApp> running_elsewhere() override { return {}; }
    bool terminate(std::int64_t) override { return false; }
    std::optional<std::string> type_of_extension(std::string_view) override { return std::nullopt; }
    bool conforms(std::string_view, std::string_view) override { return false; }
    std::optional<std::filesystem::path> default_app_for_type(std::string_view) override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> apps_for_type(std::string_view) override { return {}; }
    std::vector<mac::DocumentType> document_types(const std::filesystem::path&) override { return {}; }
    std::optional<std::filesystem::path> default_app_for_file(const std::filesystem::path&) override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> apps_for_url(std::string_view) override { return {}; }
};

// No package manager: what a machine without one (or without a system bus) answers.
struct NoPackageManager final : mac::Packages {
    bool present() override { return false; }
    std::expected<std::optional<mac::Package>, std::string> find(std::string_view, bool,
                                                                 std::chrono::milliseconds) override {
        return std::unexpected(std::string{kTestsHaveNoPackages});
    }
    std::expected<std::vector<mac::Package>, std::string> installed(std::chrono::milliseconds) override {
        return std::unexpected(std::string{kTestsHaveNoPackages});
    }
    std::expected<mac::Removal, std::string> removal(const std::vector<std::string>&,
                                                     std::chrono::milliseconds) override {
        return std::unexpected(std::string{kTestsHaveNoPackages});
    }
    std::expected<void, std::string> install(std::string_view, std::chrono::milliseconds) override {
        return std::unexpected(std::string{kTestsHaveNoPackages});
    }
    std::expected<void, std::string> remove(const std::vector<std::string>&,
                                            std::chrono::milliseconds) override {
        return std::unexpected(std::string{kTestsHaveNoPackages});
    }
};

// Put in place before the first test, in place of this build's opener, which would start real handlers, of
// its workspace, which would answer from the machine's own desktop entries and defaults, and of its package
// manager, which would ask (and change) the machine's own.
class NothingOpens final : public ::testing::Environment {
public:
    void SetUp() override {
        (void)mac::Slot<mac::Opener>::swap(std::make_unique<OpensNothing>());
        (void)mac::Slot<mac::Workspace>::swap(std::make_unique<KnowsNothing>());
        (void)mac::Slot<mac::Packages>::swap(std::make_unique<NoPackageManager>());
    }
};

[[maybe_unused]] const auto* const kNothingOpens = ::testing::AddGlobalTestEnvironment(new NothingOpens);

}  // namespace

mac::Opened FakeOpener::open(const mac::Open& what) {
    std::lock_guard hold{mutex_};
    opened_.push_back(what);
    if (failing) return std::unexpected(*failing);
    if (what.app && failing_apps.contains(*what.app))
        return std::unexpected(mac::OpenFailure{mac::OpenFailure::Kind::ended_in_failure,
                                                "Unable to find application named '" + *what.app + "'"});
    return {};
}

mac::Shown FakeOpener::reveal(const std::filesystem::path& item) {
    std::lock_guard hold{mutex_};
    revealed_.push_back(item);
    if (failing) return std::unexpected(*failing);
    return reveals;
}

std::vector<mac::Open> FakeOpener::opened() const {
    std::lock_guard hold{mutex_};
    return opened_;
}

std::vector<std::filesystem::path> FakeOpener::revealed() const {
    std::lock_guard hold{mutex_};
    return revealed_;
}

}  // namespace test_support
