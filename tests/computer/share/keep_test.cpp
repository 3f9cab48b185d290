// The share hand-off's watch loop against the loopback executor: each item's files go into the workspace
// under the first name not taken, and the item is answered, or kept for later when the service is busy.
#include "computer/share/keep.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/share.hpp"
#include "support/executor.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::share {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::read_file;
using test_support::Recorded;
using test_support::Reply;
using test_support::write_file;

constexpr std::string_view kFile = "/api/executor/file";

class Delivering : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / kIn);
        fs::create_directories(folder / kOut);
        write_file(folder / kWorkspaces, R"({"workspaces":[{"id":"w1","name":"Plans"}]})");
    }

    fs::path item(std::string_view id, std::vector<std::string> files, std::string_view workspace = "w1") {
        const fs::path at = folder / kIn / id;
        fs::create_directories(at);
        Json record{{"workspace", workspace}, {"files", files}};
        write_file(at / kItem, record.dump());
        for (const auto& file : files)
            write_file(at / file, "bytes of " + file);
        return at;
    }

    // Answers each upload with the next status of the list (the last one over and over), recording them.
    void answer_in_turn(std::vector<Reply> replies) {
        executor.answer("POST", std::string(kFile), [this, replies = std::move(replies)](const Recorded&) {
            const std::size_t at = sent++;
            return replies[std::min(at, replies.size() - 1)];
        });
    }

    std::vector<Recorded> uploads() const {
        std::vector<Recorded> found;
        for (auto& request : executor.requests())
            if (request.path == kFile) found.push_back(request);
        return found;
    }

    std::optional<Json> deliver(const fs::path& at) {
        return share::deliver(client, pairing, "1.2.3", folder, at);
    }

    test_support::TempDir dir;
    fs::path folder = dir.path() / "share";
    test_support::Executor executor;
    Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
    base::http::Client client{std::chrono::milliseconds{0}};
    std::atomic<std::size_t> sent{0};
};

TEST_F(Delivering, SendsAFileUnderTheFirstNameThatIsNotTaken) {
    answer_in_turn(
        {{.status = 409}, {.status = 409}, {.body = R"({"path":"Downloads/uploads/report 3.pdf"})"}});
    const auto answer = deliver(item("i1", {"report.pdf"}));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(base::json::compact(*answer),
              R"({"ok":true,"workspace":"Plans","added":["report 3.pdf"],"refused":[]})");

    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 3u);
    const char* queries[] = {"path=Downloads%2Fuploads%2Freport.pdf",
                             "path=Downloads%2Fuploads%2Freport+2.pdf",
                             "path=Downloads%2Fuploads%2Freport+3.pdf"};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_EQ(sent[i].query, queries[i]);
        EXPECT_EQ(sent[i].header("Authorization"), "Bearer tok");
        EXPECT_EQ(sent[i].header("X-Workspace-Id"), "w1");
        EXPECT_EQ(sent[i].header("X-Wenlox-Executor"), "desktop/1.2.3");
        EXPECT_EQ(sent[i].header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(sent[i].body, "bytes of report.pdf");
    }
}

TEST_F(Delivering, ReadsEachAnswerOfTheService) {
    struct Case {
        std::string_view what;
        Reply reply;
        std::optional<std::string> answer;  // nothing: the item waits
    };
    const Case cases[] = {
        {"taken in",
         {.body = "not json"},
         R"({"ok":true,"workspace":"Plans","added":["a.txt"],"refused":[]})"},
        {"signed out", {.status = 401}, R"({"ok":false,"why":"signed_out"})"},
        {"refused with a detail",
         {.status = 422, .body = R"({"detail":" Too many files. "})"},
         R"({"ok":false,"workspace":"Plans","added":[],"refused":[{"name":"a.txt","said":"Too many files."}]})"},
        {"refused with an error message",
         {.status = 400, .body = R"({"error":{"message":"Bad name."},"detail":"other"})"},
         R"({"ok":false,"workspace":"Plans","added":[],"refused":[{"name":"a.txt","said":"Bad name."}]})"},
        {"refused without words",
         {.status = 422, .body = "<html>", .content_type = "text/html"},
         R"({"ok":false,"workspace":"Plans","added":[],"refused":[{"name":"a.txt","said":"wenlox would not take it (422)."}]})"},
        {"busy", {.status = 503}, std::nullopt},
        {"too many requests", {.status = 429}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        executor.answer("POST", std::string(kFile), c.reply);
        const fs::path at = item("i1", {"a.txt"});
        const auto answer = deliver(at);
        EXPECT_EQ(answer ? base::json::compact(*answer).value() : std::optional<std::string>{}, c.answer);
        fs::remove_all(at);
    }

    // No service at all: the item waits.
    Pairing nowhere = pairing;
    nowhere.api = "http://127.0.0.1:1";
    EXPECT_EQ(share::deliver(client, nowhere, "1.2.3", folder, item("i2", {"a.txt"})), std::nullopt);
    // An item that cannot be read is answered with why.
    const fs::path unread = folder / kIn / "i3";
    fs::create_directories(unread);
    EXPECT_EQ(deliver(unread), (Json{{"ok", false}, {"said", kUnreadable}}));
}

TEST_F(Delivering, RefusesOneFileAndStillSendsTheOthers) {
    const fs::path at = item("i1", {"big.bin", "notes", "a.txt"}, "w9");
    fs::resize_file(at / "big.bin", kWorkspaceMost + 1);
    executor.answer("POST", std::string(kFile), [](const Recorded& request) {
        return request.query.find("notes") != std::string::npos ? Reply{.status = 409} : Reply{};
    });
    const auto answer = deliver(at);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_EQ((*answer)["workspace"], "w9");  // not in the list: the id stands in
    EXPECT_EQ((*answer)["added"], Json::array({"a.txt"}));
    EXPECT_EQ(
        (*answer)["refused"],
        Json::array({{{"name", "big.bin"}, {"said", "big.bin is larger than the 100 MB a workspace takes."}},
                     {{"name", "notes"}, {"said", "Every name like notes is taken in Downloads."}}}));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), kAttempts + 1);  // big.bin is never sent
    EXPECT_EQ(sent[kAttempts - 1].query, "path=Downloads%2Fuploads%2Fnotes+50");
}

// A staged file swapped for a link while the item is being sent (here, while the service takes the file
// before it) is not followed: what the link names stays on this computer.
TEST_F(Delivering, AStagedFileSwappedForALinkIsNotFollowed) {
    const fs::path secret = write_file(dir.path() / "secret.txt", "the member's own secret\n");
    const fs::path at = item("i1", {"a.txt", "b.txt"});
    executor.answer("POST", std::string(kFile), [&](const Recorded&) {
        if (sent++ == 0) {
            fs::remove(at / "b.txt");
            fs::create_symlink(secret, at / "b.txt");
        }
        return Reply{};
    });
    const auto answer = deliver(at);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["added"], Json::array({"a.txt"}));
    EXPECT_EQ((*answer)["refused"], Json::array({{{"name", "b.txt"}, {"said", "b.txt could not be read."}}}));
    for (const auto& upload : uploads())
        EXPECT_EQ(upload.body.find("secret"), std::string::npos) << upload.query;
}

TEST_F(Delivering, TheLoopAnswersEveryItemAndWaitsOutABusyService) {
    base::ManualClock clock;
    auto computer = std::make_shared<Computer>(dir.path() / "computer.json", Config{});
    Watch watch{folder, "1.2.3", computer, clock};
    item("i1", {"a.txt"});
    watch.tick();
    EXPECT_EQ(read_file(folder / kOut / "i1.json"), R"({"ok":false,"why":"signed_out"})");
    EXPECT_FALSE(fs::exists(folder / kIn / "i1"));
    EXPECT_TRUE(uploads().empty());

    computer->update([&](Config& config) { config.pairing = pairing; });
    answer_in_turn({{.status = 503}, {}});
    const fs::path waiting = item("i2", {"a.txt"});
    watch.tick();
    EXPECT_TRUE(fs::exists(waiting));
    EXPECT_FALSE(fs::exists(folder / kOut / "i2.json"));
    clock.advance(kBackOff - 1s);
    watch.tick();
    EXPECT_EQ(uploads().size(), 1u);  // still backing off

    clock.advance(1s);
    watch.tick();
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_EQ(read_file(folder / kOut / "i2.json"),
              R"({"ok":true,"workspace":"Plans","added":["a.txt"],"refused":[]})");
    EXPECT_FALSE(fs::exists(waiting));
}

TEST_F(Delivering, TheLoopRestsUntilAnItemComesInOrAnAnswersTimeIsUp) {
    base::ManualClock clock;
    clock.set_wall(std::chrono::system_clock::now());
    // Signed out: every item is answered at once, without the service.
    auto computer = std::make_shared<Computer>(dir.path() / "computer.json", Config{});
    std::jthread loop{[&](std::stop_token stop) { keep(folder, "1.2.3", computer, clock, stop); }};

    // With nothing in the folders, nothing is due: the loop looks again only after a quiet while.
    ASSERT_TRUE(clock.await_waiting(1));
    ASSERT_TRUE(clock.next_deadline());
    EXPECT_GE(*clock.next_deadline() - clock.now(), kQuietLook);

    // An item published as the share front publishes one, under its own name at once, wakes it: the clock
    // never moved.
    const fs::path staged = item(".i1.staging", {"a.txt"});
    fs::rename(staged, folder / kIn / "i1");
    // Answered, and the item taken away after its answer.
    ASSERT_TRUE(test_support::eventually(
        [&] { return fs::exists(folder / kOut / "i1.json") && !fs::exists(folder / kIn / "i1"); }));

    // Its answer is kept for its while, then gone at the next look, which is due a second after that.
    ASSERT_TRUE(test_support::eventually([&] {
        const auto next = clock.next_deadline();
        return clock.waiting() == 1 && next && *next - clock.now() > kAnswersKept &&
               *next - clock.now() < kAnswersKept + 1min;
    }));
    clock.advance(*clock.next_deadline() - clock.now());
    ASSERT_TRUE(test_support::eventually([&] { return !fs::exists(folder / kOut / "i1.json"); }));
    ASSERT_TRUE(test_support::eventually([&] {
        const auto next = clock.next_deadline();
        return clock.waiting() == 1 && next && *next - clock.now() >= kQuietLook;
    }));
}

}  // namespace
}  // namespace computer::share
