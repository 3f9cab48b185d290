// The real program where no display is named: it says it runs headless and maps neither GTK nor WebKit, and
// a standard error nobody reads any more does not end it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "main/display.hpp"
#include "support/paired_program.hpp"

namespace {

using namespace std::chrono_literals;

TEST(DisplayProgram, WithoutADisplayItRunsHeadlessAndMapsNoDesktopLibrary) {
    test_support::PairedProgram program;
    ASSERT_TRUE(program.start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
    auto& started = program.started();
    // Up once it polls the executor.
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         program.executor().requests().empty() && std::chrono::steady_clock::now() < until &&
         !started.ended();)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(program.executor().requests().empty()) << "the program never polled";

    std::ifstream file("/proc/" + std::to_string(started.pid()) + "/maps");
    const std::string maps{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_NE(maps.find("wenlox"), std::string::npos) << "no maps read";
    for (const std::string_view library : {"libgtk-3", "libwebkit2gtk", "libjavascriptcore", "wenlox-gtk"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;

    started.signal(SIGTERM);
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !started.ended() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(started.errors.get(), buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    EXPECT_NE(said.find(fmt::format(fmt::runtime(wenlox::kHeadless), wenlox::kNoDisplayNamed)),
              std::string::npos)
        << said;
}

// A launcher may hand the program a pipe for its standard error and close its end at once: the lines said
// into it are lost, and the program runs on, polls and ends as asked.
TEST(DisplayProgram, AStandardErrorNobodyReadsDoesNotEndIt) {
    test_support::PairedProgram program;
    ASSERT_TRUE(program.start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
    auto& started = program.started();
    started.errors.close();
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         program.executor().requests().empty() && std::chrono::steady_clock::now() < until &&
         !started.ended();)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(program.executor().requests().empty()) << "the program never polled";

    started.signal(SIGTERM);
    std::optional<base::proc::Ended> ended;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !(ended = started.ended()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(*ended, (base::proc::Ended{.exited = true, .code = 0}));
}

}  // namespace
