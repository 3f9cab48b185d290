// Files handed over on the command line to the running program (`wenlox --share FILE…`, a second launch): the
// member, who has no sheet to read, is told what was added where, or why nothing was, in a notification that
// reaches the desktop's notification server (python3-dbusmock's) on the session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/proc.hpp"
#include "support/notification_server.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::write_file;

class SendTo : public ::testing::Test {
protected:
    SendTo() {
        program.executor().answer(
            "GET", "/api/executor/workspaces",
            test_support::Reply{.body = R"({"workspaces":[{"id":"w1","name":"Team"}]})"});
        program.executor().answer("POST", "/api/executor/file",
                                  test_support::Reply{.body = R"({"path":"Downloads/uploads/notes.txt"})"});
    }

    // The program's environment, in English.
    std::vector<std::pair<std::string, std::string>> english() const {
        auto env = program.environment();
        env.insert(env.end(),
                   {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_US.UTF-8"}});
        return env;
    }

    // A second launch of the program with these arguments after `--share`, from `folder` when given; it ends
    // at once.
    void hand_over(std::vector<std::string> files, std::optional<fs::path> folder = std::nullopt) {
        files.insert(files.begin(), "--share");
        const auto run = base::proc::run({.program = test_support::tool("wenlox"),
                                          .args = std::move(files),
                                          .limit = 60s,
                                          .env = english(),
                                          .folder = std::move(folder)});
        ASSERT_TRUE(run.ok()) << run.why << run.err;
    }

    // The summary and body of the notification that comes as the `count`th.
    std::pair<std::string, std::string> told(std::size_t count) const {
        std::vector<test_support::Posted> posted;
        EXPECT_TRUE(test_support::eventually([&] { return (posted = server.posted()).size() >= count; }))
            << posted.size();
        if (posted.size() < count) return {};
        return {posted[count - 1].summary, posted[count - 1].body};
    }

    test_support::NotificationServer server;
    test_support::PairedProgram program;
};

TEST_F(SendTo, TheMemberIsToldWhatWasAddedWhereAndWhatWasNot) {
    const fs::path notes = write_file(program.home() / "notes.txt", "my notes");
    const fs::path folder = program.home() / "Plans";
    fs::create_directories(folder);
    ASSERT_TRUE(program.start(english()));
    ASSERT_TRUE(test_support::eventually(
        [&] { return fs::exists(program.settings().parent_path() / "share" / "workspaces.json"); }));

    ASSERT_NO_FATAL_FAILURE(hand_over({notes.string(), folder.string()}));
    EXPECT_EQ(
        told(1),
        (std::pair<std::string, std::string>{
            "wenlox",
            "Added notes.txt to Downloads in Team. A folder isn't added \u2014 share the files in it."}));

    // Nothing that can be added is said at once, the same way.
    ASSERT_NO_FATAL_FAILURE(hand_over({folder.string(), (program.home() / "missing.txt").string()}));
    EXPECT_EQ(told(2), (std::pair<std::string, std::string>{
                           "wenlox",
                           "Nothing here can be added. A folder isn't added \u2014 share the files in it."}));

    // A refusal of the service's.
    program.executor().answer("POST", "/api/executor/file",
                              test_support::Reply{.status = 422, .body = R"({"detail":"Too many files."})"});
    ASSERT_NO_FATAL_FAILURE(hand_over({notes.string()}));
    EXPECT_EQ(told(3), (std::pair<std::string, std::string>{"wenlox", "Too many files."}));
}

TEST_F(SendTo, ANameIsTheOneInTheFolderItWasGivenIn) {
    // The running program was started in a folder of its own, where no such file is.
    const fs::path given_in = program.home() / "Plans";
    write_file(given_in / "notes.txt", "these notes");
    ASSERT_TRUE(program.start(english()));
    ASSERT_TRUE(test_support::eventually(
        [&] { return fs::exists(program.settings().parent_path() / "share" / "workspaces.json"); }));

    ASSERT_NO_FATAL_FAILURE(hand_over({"notes.txt"}, given_in));
    EXPECT_EQ(told(1), (std::pair<std::string, std::string>{"wenlox", "Added notes.txt to Downloads in Team."}));
    std::vector<std::string> sent;
    for (const auto& request : program.executor().requests())
        if (request.method == "POST" && request.path.starts_with("/api/executor/file")) sent.push_back(request.body);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("these notes"), std::string::npos);
}

}  // namespace
