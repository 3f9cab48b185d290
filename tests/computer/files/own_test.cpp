#include "computer/files/own.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "computer/core/computer.hpp"
#include "computer/files/member_actions.hpp"
#include "support/executor.hpp"
#include "support/fake_app.hpp"
#include "support/fake_trash.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/raw_server.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::write_file;

TEST(MemberOwn, AnItemsAnswerIsItsPathOrItsPlainRefusal) {
    std::vector<Json> entries;
    EXPECT_EQ(own(MemberDone{"~/a.txt", Json{{"path", "~/a.txt"}}}, entries).dump(),
              Json({{"ok", true}, {"path", "~/a.txt"}}).dump());
    EXPECT_EQ(own(MemberDone{"~/Folder", std::nullopt}, entries).dump(),
              Json({{"ok", true}, {"path", "~/Folder"}}).dump());
    const std::string framed = "\x1fnot_granted\x1f/x is outside the folders they granted you.";
    EXPECT_EQ(
        own(std::unexpected(acts::No{framed}), entries).dump(),
        Json({{"ok", false}, {"why", "failed"}, {"reason", "/x is outside the folders they granted you."}})
            .dump());
    EXPECT_EQ(entries, std::vector<Json>{Json({{"path", "~/a.txt"}})});
}

// A paired, switched-on computer whose home is granted, against a loopback executor.
class MemberRecord : public testing::Test, protected test_support::GrantedHome {
protected:
    MemberRecord() : GrantedHome({""}) {
        for (const char* name : {"one.txt", "two.txt", "three.txt"})
            write_file(home_ / "Documents" / name, name);
        fs::create_directories(home_ / "Documents" / "Folder");
        computer_.update([&](Config& config) {
            config.machine = "mac-1";
            config.pairing = Pairing{"secret", executor_.api(), "member"};
        });
    }

    std::vector<test_support::Recorded> reports() const {
        std::vector<test_support::Recorded> own;
        for (auto& request : executor_.requests())
            if (request.path == kOwnPath) own.push_back(request);
        return own;
    }

    test_support::Executor executor_;
    test_support::Faked<::mac::Trash, test_support::FakeTrash> bin_{root_ / "Trash"};
    test_support::FakeApp app_{test_support::FakeApp::Answer::yes};
};

TEST_F(MemberRecord, TrashingTellsTheWorkspaceOnceOfTheFilesThatWent) {
    bin_->refuses[home_ / "Documents" / "two.txt"] = "It is locked.";
    const Json answer = computer_trash(
        app_, computer_, {"~/Documents/one.txt", "~/Documents/two.txt", "~/Documents/three.txt"}, "w7");
    EXPECT_EQ(answer["refused"][0]["reason"], "It is locked.");

    ASSERT_TRUE(executor_.await_requests(1));
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(sent[0].header("X-Workspace-Id"), "w7");
    EXPECT_EQ(sent[0].header("X-Wenlox-Executor"), std::nullopt);
    const auto body = base::json::parse(sent[0].body);
    ASSERT_TRUE(body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"machine", "said", "files"}));
    EXPECT_EQ((*body)["machine"], "mac-1");
    EXPECT_EQ((*body)["said"], "Moved to the Trash");
    ASSERT_EQ((*body)["files"].size(), 2u);
    EXPECT_EQ((*body)["files"][0]["path"], "~/Documents/one.txt");
    EXPECT_EQ((*body)["files"][1]["path"], "~/Documents/three.txt");
    EXPECT_EQ((*body)["files"][1]["gone"], true);
}

TEST_F(MemberRecord, WithoutAWorkspaceTheHeaderGoesEmpty) {
    test_support::RawServer raw{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"};
    computer_.update([&](Config& config) { config.pairing = Pairing{"secret", raw.api(), "member"}; });
    computer_rename(computer_, "~/Documents/one.txt", "uno.txt", std::nullopt);
    const std::string head = raw.request();
    EXPECT_TRUE(head.starts_with("POST /api/executor/own HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\nX-Workspace-Id:\r\n"), std::string::npos) << head;
}

TEST_F(MemberRecord, WhatChangedNoFileOrCameWhileUnpairedTellsNothing) {
    // A folder renamed changes no file the workspace records.
    EXPECT_EQ(computer_rename(computer_, "~/Documents/Folder", "Renamed", "w1"),
              (Json{{"ok", true}, {"path", "~/Documents/Renamed"}}));
    // A move whose every item was refused.
    computer_move(app_, computer_, {"~/Documents/gone.txt"}, "~/Documents/Renamed", "w1");
    computer_.update([](Config& config) { config.pairing.reset(); });
    EXPECT_EQ(computer_rename(computer_, "~/Documents/one.txt", "uno.txt", "w1"),
              (Json{{"ok", true}, {"path", "~/Documents/uno.txt"}}));
    computer_.update([&](Config& config) { config.pairing = Pairing{"secret", executor_.api(), "member"}; });

    // The one report that is sent comes after all of them, and is the only one.
    computer_move(app_, computer_, {"~/Documents/two.txt"}, "~/Documents/Renamed", "w1");
    ASSERT_TRUE(executor_.await_requests(1));
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("X-Workspace-Id"), "w1");
    const auto body = base::json::parse(sent[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["said"], "Moved in wenlox");
    EXPECT_EQ((*body)["files"][0]["from"], "~/Documents/two.txt");
}

TEST_F(MemberRecord, AServiceThatFailsOrNeverAnswersChangesNoAnswer) {
    executor_.answer("POST", std::string(kOwnPath), test_support::Reply{.status = 500, .body = "{}"});
    EXPECT_EQ(computer_rename(computer_, "~/Documents/one.txt", "uno.txt", std::nullopt),
              (Json{{"ok", true}, {"path", "~/Documents/uno.txt"}}));
    ASSERT_TRUE(executor_.await_requests(1));

    // The page has its answer while the report still waits for the service.
    executor_.hold(std::string(kOwnPath));
    EXPECT_EQ(computer_rename(computer_, "~/Documents/two.txt", "dos.txt", std::nullopt),
              (Json{{"ok", true}, {"path", "~/Documents/dos.txt"}}));
    EXPECT_TRUE(executor_.await_held(1));
    EXPECT_TRUE(fs::exists(home_ / "Documents" / "dos.txt"));
    executor_.release();
}

}  // namespace
}  // namespace computer::files
