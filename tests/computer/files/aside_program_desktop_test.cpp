// What a start settles of what an earlier run left set aside, told to the member in one notification that
// reaches the desktop's notification server (python3-dbusmock's) on the session bus, beside the lines on
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/acts_program.hpp"
#include "support/notification_server.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;

// The lines of a notification's body, in the order of their text.
std::vector<std::string> lines_of(const std::string& body) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= body.size();) {
        const std::size_t end = std::min(body.find('\n', at), body.size());
        lines.push_back(body.substr(at, end - at));
        at = end + 1;
    }
    std::ranges::sort(lines);
    return lines;
}

TEST(SetAsideProgram, WhatAStartPutBackIsToldInOneNotification) {
    test_support::NotificationServer server;
    test_support::ActsProgram wenlox;
    // An earlier version took two items aside for erases never approved and ended before it put them back.
    const fs::path docs = wenlox.home() / "Documents";
    test_support::left_by_an_earlier_version(docs);

    ASSERT_TRUE(wenlox.start());
    std::vector<test_support::Posted> posted;
    ASSERT_TRUE(test_support::eventually([&] { return !(posted = server.posted()).empty(); }))
        << wenlox.said();
    EXPECT_EQ(posted.front().summary, "wenlox ended before it had finished with some files");
    EXPECT_EQ(
        lines_of(posted.front().body),
        (std::vector<std::string>{
            "~/Documents/Report is back in its place: its erase never ended.",
            "~/Documents/Taken is back beside its place as \u201cTaken (put back)\u201d: its erase never "
            "ended, and something else stands there."}));
    EXPECT_EQ(test_support::read_file(docs / "Taken (put back)" / "b.txt"), "b");
    EXPECT_TRUE(wenlox.end());
    EXPECT_EQ(server.posted().size(), 1u);
}

}  // namespace
