#include "mac/linux/host_app.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "shell/instance.hpp"
#include "support/stand_ins.hpp"

namespace {

// The member's program runs exactly while it answers on its own single-instance channel, whatever processes
// run the program's file; the share front hands the host that question.
TEST(BesideHost, RunsWhileTheMembersProgramAnswersOnItsChannel) {
    constexpr std::string_view kIdentifier = "com.wenlox.host-test";
    test_support::TempDir runtime;
    const test_support::ScopedEnv in{"XDG_RUNTIME_DIR", runtime.path().string()};
    const auto host =
        mac::host_beside([](std::string_view identifier) { return shell::instance::answering(identifier); });
    EXPECT_FALSE(host->running(kIdentifier));
    {
        auto listening = shell::instance::claim(
            kIdentifier, {.arguments = {"wenlox"}, .working_folder = "/"},
            [](shell::instance::Message) {});
        ASSERT_NE(listening.listener, nullptr);
        EXPECT_TRUE(host->running(kIdentifier));
    }
    EXPECT_FALSE(host->running(kIdentifier));
}

}  // namespace
