#include "support/fake_opener.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace test_support {
namespace {

struct OpensNothing final : mac::Opener {
    mac::Opened open(const mac::Open&) override { return refused(); }
    mac::Opened reveal(const std::filesystem::path&) override { return refused(); }
    static mac::Opened refused() {
        return std::unexpected(
            mac::OpenFailure{mac::OpenFailure::Kind::ended_in_failure, std::string{kTestsOpenNothing}});
    }
};

// Put in place before the first test, in place of this build's opener, which would start real handlers.
class NothingOpens final : public ::testing::Environment {
public:
    void SetUp() override { (void)mac::Slot<mac::Opener>::swap(std::make_unique<OpensNothing>()); }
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

mac::Opened FakeOpener::reveal(const std::filesystem::path& item) {
    std::lock_guard hold{mutex_};
    revealed_.push_back(item);
    if (failing) return std::unexpected(*failing);
    return {};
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
