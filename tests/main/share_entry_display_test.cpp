// The real program on the test's X server offers the share front beside it among the file manager's actions on
// files, and as the handler of no kind of file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "shell/share_entry.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgramShareEntry, OnADisplayTheFrontIsAnActionOnFilesAndNoHandler) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const fs::path entry = fs::path(data ? data : "") / "applications" / "com.wenlox.desktop.share.desktop";
    const fs::path action =
        fs::path(data ? data : "") / shell::kActionsFolder / "com.wenlox.desktop.share.desktop";
    auto started = base::proc::start({.program = test_support::tool("wenlox"), .args = {"--hidden"}});
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(entry) || started->ended(); }));
    EXPECT_EQ(base::read_regular(entry).value_or(""),
              shell::share_entry(test_support::tool("wenlox-share"), "com.wenlox.desktop"));
    EXPECT_EQ(base::read_regular(action).value_or(""),
              shell::share_action(test_support::tool("wenlox-share"), "com.wenlox.desktop"));
    for (const char* kind : {"application/pdf", "application/zip", "application/octet-stream"}) {
        const auto said = base::proc::run({.program = "/usr/bin/gio", .args = {"mime", kind}, .limit = 30s});
        EXPECT_EQ((said.out + said.err).find("com.wenlox.desktop.share"), std::string::npos) << said.out;
    }

    started->signal(SIGTERM);
    EXPECT_TRUE(test_support::ends(*started).has_value());
}

}  // namespace
