#include "desktop/update.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "support/fake_app.hpp"

namespace desktop::update {
namespace {

using base::Json;
using shell::Release;
using shell::Result;
using namespace std::chrono_literals;

// An updater that answers as the test says and records when it was asked. A download can be held at a gate
// until the test opens it.
class FakeUpdater final : public shell::Updater {
public:
    explicit FakeUpdater(base::Clock& clock) : clock_(clock) {}

    Result<std::optional<Release>> check() override {
        std::unique_lock lock{mutex_};
        checks_.push_back(clock_.now());
        changed_.notify_all();
        auto answer = feed;
        lock.unlock();
        // The check takes its time: what follows counts from its end.
        if (takes > base::Duration{}) static_cast<base::ManualClock&>(clock_).advance(takes);
        return answer;
    }
    Result<shell::Package> download(const Release& release) override {
        std::unique_lock lock{mutex_};
        ++downloads_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_downloads; });
        if (!package) return std::unexpected(package.error());
        return shell::Package{.version = package->empty() ? release.version : *package};
    }
    Result<void> installable() override { return installable_answer; }
    Result<void> install(const Release&, const shell::Package& package) override {
        std::lock_guard hold{mutex_};
        installed_.push_back(package.version);
        return install_answer;
    }
    Result<void> restart() override {
        std::lock_guard hold{mutex_};
        ++restarts_;
        return {};
    }
    void tidy() override {
        std::lock_guard hold{mutex_};
        ++tidied_;
    }

    // Blocks (at most ten seconds of real time) until the feed was asked `count` times, or `count` downloads
    // began.
    bool await_checks(std::size_t count) {
        return await([&] { return checks_.size() >= count; });
    }
    bool await_downloads(int count) {
        return await([&] { return downloads_ >= count; });
    }
    void open_gate() {
        std::lock_guard hold{mutex_};
        hold_downloads = false;
        changed_.notify_all();
    }
    std::vector<base::Instant> checks() const {
        std::lock_guard hold{mutex_};
        return checks_;
    }
    std::vector<std::string> installed() const {
        std::lock_guard hold{mutex_};
        return installed_;
    }
    int restarts() const {
        std::lock_guard hold{mutex_};
        return restarts_;
    }
    int tidied() const {
        std::lock_guard hold{mutex_};
        return tidied_;
    }

    // Set before the loop runs (or under no thread's feet).
    Result<std::optional<Release>> feed = std::optional<Release>{};
    // The version the package's signature names; empty: the feed's.
    Result<std::string> package = std::string{};
    Result<void> installable_answer = {};
    Result<void> install_answer = {};
    base::Duration takes{};
    bool hold_downloads = false;  // under the fake's lock once threads run

private:
    bool await(const std::function<bool()>& done) {
        std::unique_lock lock{mutex_};
        return changed_.wait_for(lock, 10s, done);
    }

    base::Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<base::Instant> checks_;
    int downloads_ = 0;
    std::vector<std::string> installed_;
    int restarts_ = 0;
    int tidied_ = 0;
};

// Blocks (at most ten seconds of real time) until a thread sleeps on the clock until `deadline`.
bool await_deadline(const base::ManualClock& clock, base::Instant deadline) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (clock.next_deadline() != deadline) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

Release release(std::string version) {
    return {.version = std::move(version), .record = Json{{"notes", "Fixes"}}};
}

class Update : public ::testing::Test {
protected:
    Update() {
        manage(app_);
        app_.set_updater(updater_);
        app_.handle_commands(commands::handler(app_));
    }

    std::optional<std::string> waiting_now() { return waiting(app_); }

    base::ManualClock clock_;
    test_support::FakeApp app_;
    std::shared_ptr<FakeUpdater> updater_ = std::make_shared<FakeUpdater>(clock_);
};

TEST_F(Update, TheLoopLooksAfterTwentySecondsThenAnHourAfterEachLookEnds) {
    const base::Instant began = clock_.now();
    updater_->takes = 100s;
    updater_->feed = std::unexpected(std::string{"the update feed could not be fetched: no route"});
    ::testing::internal::CaptureStderr();
    {
        const std::jthread loop = start(app_, clock_);
        ASSERT_TRUE(await_deadline(clock_, began + 20s));
        // What an install cut short left is removed at once, before the first look.
        EXPECT_EQ(updater_->tidied(), 1);
        clock_.advance(19s);
        EXPECT_TRUE(updater_->checks().empty());
        clock_.advance(1s);
        ASSERT_TRUE(updater_->await_checks(1));
        // The failure is told and the loop goes on, an hour from the end of the check.
        ASSERT_TRUE(await_deadline(clock_, began + 20s + 100s + 3600s));
        updater_->feed = std::optional<Release>{};
        clock_.advance(3599s);
        EXPECT_EQ(updater_->checks().size(), 1u);
        clock_.advance(1s);
        ASSERT_TRUE(updater_->await_checks(2));
        ASSERT_TRUE(await_deadline(clock_, began + 20s + 100s + 3600s + 100s + 3600s));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[update] check failed: the update feed could not be fetched: no route\n");
    EXPECT_EQ(updater_->checks(), (std::vector<base::Instant>{began + 20s, began + 20s + 100s + 3600s}));
    EXPECT_EQ(waiting_now(), std::nullopt);
    EXPECT_TRUE(app_.emitted().empty());
}

TEST_F(Update, ANewerReleaseWaitsAndTheFeedIsNotAskedWhileItDoes) {
    const base::Instant began = clock_.now();
    updater_->feed = std::optional{release("2.0.0")};
    {
        const std::jthread loop = start(app_, clock_);
        ASSERT_TRUE(await_deadline(clock_, began + 20s));
        clock_.advance(20s);
        ASSERT_TRUE(await_deadline(clock_, began + 20s + 3600s));
        clock_.advance(3600s);
        ASSERT_TRUE(await_deadline(clock_, began + 20s + 7200s));
    }
    EXPECT_EQ(updater_->checks().size(), 1u);
    EXPECT_EQ(waiting_now(), "2.0.0");
    EXPECT_EQ(app_.emitted(), (std::vector<std::pair<std::string, Json>>{{"update-ready", Json("2.0.0")}}));
    EXPECT_EQ(app_.call("main", "update_ready"), shell::Reply{Json("2.0.0")});
    // A page's check with one waiting answers it without asking the feed.
    EXPECT_EQ(app_.call("main", "update_check"), shell::Reply{Json("2.0.0")});
    EXPECT_EQ(updater_->checks().size(), 1u);
}

TEST_F(Update, NothingNewerOrAFailedDownloadKeepsNothing) {
    EXPECT_EQ(app_.call("main", "update_check"), shell::Reply{Json(nullptr)});
    EXPECT_EQ(app_.call("main", "update_ready"), shell::Reply{Json(nullptr)});

    updater_->feed = std::optional{release("2.0.0")};
    updater_->package = std::unexpected(std::string{"the package does not match its signature"});
    EXPECT_EQ(app_.call("main", "update_check"),
              shell::Reply{std::unexpected(std::string{"the package does not match its signature"})});
    EXPECT_EQ(waiting_now(), std::nullopt);
    EXPECT_TRUE(app_.emitted().empty());

    app_.set_updater(nullptr);
    EXPECT_EQ(check(app_), std::unexpected(std::string{shell::kNoUpdater}));
}

TEST_F(Update, APageCheckDuringTheLoopsDownloadWaitsForItAndAnswersTheNewVersion) {
    updater_->feed = std::optional{release("2.1.0-beta.1")};
    updater_->hold_downloads = true;
    const std::jthread loop = start(app_, clock_);
    ASSERT_TRUE(await_deadline(clock_, clock_.now() + 20s));
    clock_.advance(20s);
    ASSERT_TRUE(updater_->await_downloads(1));

    auto asked = std::async(std::launch::async, [&] { return app_.call("main", "update_check"); });
    updater_->open_gate();
    EXPECT_EQ(asked.get(), shell::Reply{Json("2.1.0-beta.1")});
    // The page's check found the update waiting and did not ask the feed again.
    EXPECT_EQ(updater_->checks().size(), 1u);
    EXPECT_EQ(app_.emitted(),
              (std::vector<std::pair<std::string, Json>>{{"update-ready", Json("2.1.0-beta.1")}}));
}

// A failed install is shown to the member, whoever asked for it (the page, the menu, the idle restart): the
// update could not be installed, and the program goes on as it is.
TEST_F(Update, ARestartAfterAFailedInstallFindsNothingWaiting) {
    updater_->feed = std::optional{release("2.0.0")};
    ASSERT_TRUE(check(app_));
    updater_->install_answer =
        std::unexpected(std::string{"the package's entry ../outside would lie outside the release"});
    EXPECT_EQ(app_.call("main", "update_restart"),
              shell::Reply{std::unexpected(
                  std::string{"the package's entry ../outside would lie outside the release"})});
    const auto shown = app_.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "wenlox could not be updated");
    EXPECT_EQ(shown[0].message,
              "The update to version 2.0.0 could not be installed: the package's entry ../outside would "
              "lie outside the release. wenlox goes on as it is, and offers the update again when it next "
              "finds it.");
    EXPECT_EQ(shown[0].kind, shell::Message::Kind::warning);
    EXPECT_EQ(app_.call("main", "update_restart"),
              shell::Reply{std::unexpected(std::string{"no update is waiting"})});
    EXPECT_EQ(updater_->installed(), (std::vector<std::string>{"2.0.0"}));
    EXPECT_EQ(updater_->restarts(), 0);

    // An install that works restarts, and says nothing.
    updater_->install_answer = {};
    ASSERT_TRUE(check(app_));
    EXPECT_TRUE(install_and_restart(app_));
    EXPECT_EQ(updater_->restarts(), 1);
    EXPECT_EQ(waiting_now(), std::nullopt);
    EXPECT_EQ(app_.messages().size(), 1u);
}

TEST_F(Update, QuittingInstallsAWaitingUpdateWithoutARestart) {
    install_on_exit(app_);
    EXPECT_TRUE(updater_->installed().empty());

    updater_->feed = std::optional{release("2.0.0")};
    ASSERT_TRUE(check(app_));
    install_on_exit(app_);
    EXPECT_EQ(updater_->installed(), (std::vector<std::string>{"2.0.0"}));
    EXPECT_EQ(updater_->restarts(), 0);
    EXPECT_EQ(waiting_now(), std::nullopt);

    ASSERT_TRUE(check(app_));
    updater_->install_answer = std::unexpected(std::string{"disk full"});
    ::testing::internal::CaptureStderr();
    install_on_exit(app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[update] install at quit failed: disk full\n");
    // The program is ending: nothing is shown.
    EXPECT_TRUE(app_.messages().empty());
}

// The version told and kept is the one the signed package names. Where the program cannot replace itself
// (a copy the system installed) the page and the quit are told so, and the update keeps waiting.
TEST_F(Update, TheSignedVersionCountsAndAProgramThatCannotReplaceItselfKeepsTheUpdateWaiting) {
    updater_->feed = std::optional{release("99.0.0")};
    updater_->package = std::string{"2.0.0"};
    ASSERT_TRUE(check(app_));
    EXPECT_EQ(waiting_now(), "2.0.0");
    EXPECT_EQ(app_.emitted(), (std::vector<std::pair<std::string, Json>>{{"update-ready", Json("2.0.0")}}));

    const std::string system_copy{"This wenlox cannot replace itself."};
    updater_->installable_answer = std::unexpected(system_copy);
    EXPECT_FALSE(installable(app_));
    EXPECT_EQ(app_.call("main", "update_restart"), shell::Reply{std::unexpected(system_copy)});
    ::testing::internal::CaptureStderr();
    install_on_exit(app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[update] install at quit failed: This wenlox cannot replace itself.\n");
    EXPECT_TRUE(updater_->installed().empty());
    EXPECT_EQ(updater_->restarts(), 0);
    EXPECT_EQ(waiting_now(), "2.0.0");
    // Nothing was installed, nor failed to be.
    EXPECT_TRUE(app_.messages().empty());
}

}  // namespace
}  // namespace desktop::update
