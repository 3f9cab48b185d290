#include "computer/programs/install.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/tools.hpp"
#include "computer/core/computer.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/mac.hpp"
#include "home.hpp"
#include "support/fake_opener.hpp"
#include "support/https_server.hpp"
#include "support/programs.hpp"
#include "support/raw_zip.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using base::Json;
using test_support::Answer;
using test_support::compact;
using test_support::kProgramFile;
using test_support::read_file;
using test_support::settled;
using test_support::signed_off;
using test_support::write_file;

// A served download of the test's own bytes.
test_support::Served bytes(const std::string& body) {
    return {.length = body.size(), .pattern = body};
}

// Installs from the loopback HTTPS server on a job list of the test's own, on a manual clock; the seal tools
// are the stand-in's, and the reading of a seal waits while the test holds it back.
class InstallingPrograms : public programs_test::Home {
protected:
    InstallingPrograms() {
        computer_.update([](Config& config) { config.enabled = true; });
        tools_.answer({{.when = {"-dvv"}, .err = std::string{programs_test::kAuthority}},
                       {.when = {"-t", "exec"}, .err = std::string{programs_test::kNotarized}},
                       {.when = {"-t", "install"}, .err = std::string{programs_test::kNotarized}},
                       {.when = {"CFBundleShortVersionString"}, .out = "2.1\n"}});
    }
    ~InstallingPrograms() override { let_go(); }

    std::string url(std::string_view path) const { return server_.base() + std::string{path}; }
    static Json act(const std::string& source, std::string_view program, std::optional<Json> signoff = {}) {
        Json act = {{"name", "ProgramInstall"}, {"arguments", {{"program", program}, {"source", source}}}};
        if (signoff) act["signoff"] = *signoff;
        return act;
    }
    Json installed(const Json& act) { return install(computer_, act, means_); }
    std::future<Json> installing(Json act) {
        return std::async(std::launch::async, [this, act = std::move(act)] { return installed(act); });
    }
    std::string job_of(std::string_view key) { return test_support::job_of(jobs_, key); }
    // The job of the source, begun and prepared before an act joins it.
    std::string prepared(const std::string& source) {
        const std::string id = jobs_.begin(*Source::parse(source, computer_.snapshot()));
        const auto state = settled(jobs_, id);
        EXPECT_TRUE(state && std::holds_alternative<Ready>(state->is));
        return id;
    }
    void let_go() {
        go_ = true;
        go_.notify_all();
    }

    test_support::HttpsServer server_{root_};
    base::ManualClock clock_;
    Jobs jobs_{clock_, {.authorities = server_.authority()}};
    std::atomic<bool> go_{true};
    std::atomic<int> readings_{0};
    Means means_{.jobs = jobs_, .read_seal = [this](const Ready& ready, std::string_view name) {
                     ++readings_;
                     readings_.notify_all();
                     go_.wait(false);
                     return facts_of(ready, name);
                 }};
    base::tools::Pointed ditto_{"ditto", test_support::stand_in("ditto")};
};

TEST_F(InstallingPrograms, ADownloadStillComingAnswersFetchingAfterNinetySecondsAndTheNextActJoinsIt) {
    struct Case {
        std::string path;
        test_support::Served served;
        std::string of;
    };
    const std::vector<Case> cases = {
        {"/announced", {.length = 1'500'000, .announced = 3'000'000, .then_quiet = true}, " of 3 MB"},
        {"/unannounced", {.length = 1'500'000, .chunked = true, .then_quiet = true}, ""},
    };
    for (const auto& c : cases) {
        server_.serve(c.path, c.served);
        auto first = installing(act(url(c.path), "Tool"));
        // Half of it has come, and the rest takes its time.
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            const auto state = jobs_.state_of(job_of(url(c.path)));
            const auto* fetching = state ? std::get_if<State::Fetching>(&state->is) : nullptr;
            if (fetching && fetching->got == c.served.length) break;
            std::this_thread::sleep_for(5ms);
        }
        const std::string id = job_of(url(c.path));
        const std::string fetching =
            R"({"success":true,"receipt":"Still fetching it (2 MB)" + c.of +
            R"(); nothing is on the computer yet, and nothing has been put to your member.",)"
            R"("record":{"act":"fetching","subject":"Tool","changed":false},"session":")" +
            id + R"(","program":"Tool"})";
        ASSERT_TRUE(clock_.await_waiting(1));
        clock_.advance(89s);
        EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << c.path;
        clock_.advance(1s);
        EXPECT_EQ(compact(first.get()), fetching) << c.path;

        auto again = installing(act(url(c.path), "Tool"));
        ASSERT_TRUE(clock_.await_waiting(1));
        clock_.advance(90s);
        EXPECT_EQ(compact(again.get()), fetching) << c.path;
    }
}

TEST_F(InstallingPrograms, ASlowSealReadingAnswersCheckingAndTheNextActGetsTheCard) {
    server_.serve("/tool", bytes(kProgramFile));
    const std::string id = prepared(url("/tool"));
    go_ = false;
    auto first = installing(act(url("/tool"), "Tool"));
    readings_.wait(0);
    ASSERT_TRUE(clock_.await_waiting(1));
    clock_.advance(30s);
    EXPECT_EQ(compact(first.get()),
              R"({"success":true,"receipt":"Still checking Tool's seal; nothing is on the computer yet, and )"
              R"(nothing has been put to your member.","record":{"act":"checking","subject":"Tool",)"
              R"("changed":false},"session":")" +
                  id + R"(","program":"Tool"})");

    let_go();
    const Json held = installed(act(url("/tool"), "Tool"));
    EXPECT_EQ(held["error"], "held");
    EXPECT_EQ(held["held"]["class"], Json::array({"installs"}));
    EXPECT_EQ(held["held"]["doc"], "0:0f9c591b48cff8a53f12f09dcfad478560f5c0c9");
    EXPECT_EQ(readings_, 1);
}

TEST_F(InstallingPrograms, ASignedOffProgramFileIsPlacedOnceAndItsJobAndCacheFolderGo) {
    server_.serve("/tool", bytes(kProgramFile));
    const std::string id = prepared(url("/tool"));
    const Json signoff = signed_off(installed(act(url("/tool"), "tool")), "install-tool");

    EXPECT_EQ(compact(installed(act(url("/tool"), "tool", signoff))),
              R"({"success":true,"receipt":"Installed tool by Maker Name at ~/.local/bin/tool.",)"
              R"("record":{"act":"installed","subject":"tool","changed":true},"program":"tool"})");
    EXPECT_EQ(read_file(files_ / "tool"), kProgramFile);
    EXPECT_EQ(jobs_.state_of(id), std::nullopt);
    EXPECT_FALSE(fs::exists(cache_for(url("/tool"))));

    // A sign-off is spent once: the same one, on the source fetched anew, is held again.
    prepared(url("/tool"));
    EXPECT_EQ(installed(act(url("/tool"), "tool", signoff))["error"], "held");
}

TEST_F(InstallingPrograms, AnItemChangedAfterItsCheckIsRefusedAndItsJobForgotten) {
    server_.serve("/tool", bytes(kProgramFile));
    const std::string id = prepared(url("/tool"));
    const Json signoff = signed_off(installed(act(url("/tool"), "tool")), "install-changed");
    write_file(cache_for(url("/tool")) / "download", kProgramFile + "and something else");

    const Json refused = installed(act(url("/tool"), "tool", signoff));
    EXPECT_EQ(refused["receipt"],
              "Nothing was installed: tool changed after it was checked. Say so in a line.");
    EXPECT_EQ(refused["record"]["reason"], "never");
    EXPECT_FALSE(fs::exists(files_ / "tool"));
    EXPECT_EQ(jobs_.state_of(id), std::nullopt);
}

TEST_F(InstallingPrograms, AnAppWhoseOlderCopyRunsIsRefusedBeforeTheCardThenPutInPlace) {
    const fs::path zip = test_support::write_raw_zip(
        root_ / "Editor.zip", {test_support::unix_entry("Editor.app/Contents/MacOS/Editor", "new", 0100755)});
    server_.serve("/Editor.zip", bytes(read_file(zip)));
    write_file(everyones_ / "Editor.app/Contents/MacOS/Editor", "old");
    workspace_->apps = {{.bundle = everyones_ / "Editor.app", .shown = "Editor", .pid = 9, .regular = true}};
    const std::string id = prepared(url("/Editor.zip"));

    const Json busy = installed(act(url("/Editor.zip"), ""));
    EXPECT_EQ(
        busy["receipt"],
        "Editor is open, so nothing was changed. Close it first (Close, by its name), then do this again.");
    EXPECT_EQ(busy["record"]["reason"], "busy");
    EXPECT_FALSE(busy.contains("held"));

    workspace_->apps.clear();
    const Json held = installed(act(url("/Editor.zip"), ""));
    ASSERT_EQ(held["error"], "held");
    const Json placed = installed(act(url("/Editor.zip"), "", signed_off(held, "install-editor")));
    EXPECT_EQ(placed["receipt"],
              "Updated Editor 2.1 by Maker Name at " + (everyones_ / "Editor.app").string() +
                  ". If macOS asks about it when it first opens, that answer is theirs, and "
                  "so is any sign-in.");
    EXPECT_EQ(read_file(everyones_ / "Editor.app/Contents/MacOS/Editor"), "new");
    EXPECT_EQ(trashed(), std::vector<std::string>{"Editor.app"});
    EXPECT_EQ(jobs_.state_of(id), std::nullopt);
    EXPECT_FALSE(fs::exists(cache_for(url("/Editor.zip"))));
}

TEST_F(InstallingPrograms, APackageIsHandedToTheInstallerAndItsJobForgotten) {
    server_.serve("/tool.pkg", bytes("xar!package"));
    const std::string id = prepared(url("/tool.pkg"));
    const Json held = installed(act(url("/tool.pkg"), "Tool"));
    ASSERT_EQ(held["error"], "held");

    // An opener that fails: the Installer would not open, and the job stays for another try.
    EXPECT_EQ(compact(installed(act(url("/tool.pkg"), "Tool", signed_off(held, "install-pkg-1")))),
              R"({"success":false,"receipt":"Nothing was installed: macOS's Installer would not open.",)"
              R"("record":{"act":"refused","subject":"","changed":false}})");
    EXPECT_TRUE(jobs_.state_of(id));

    base::tools::Pointed open{"open", test_support::stand_in("record-args")};
    test_support::OpenProgram opener;
    EXPECT_EQ(
        compact(installed(act(url("/tool.pkg"), "Tool", signed_off(held, "install-pkg-2")))),
        R"({"success":true,"receipt":"macOS's Installer is open in front of them with Tool; every press )"
        R"(there, and any password, is theirs. Say so in a line.","record":{"act":"opened",)"
        R"("subject":"Tool","changed":true},"program":"Tool"})");
    const fs::path package = cache_for(url("/tool.pkg")) / "download.pkg";
    EXPECT_EQ(tools_.calls().back(), (std::vector<std::string>{"-a", "Installer", package.string()}));
    EXPECT_EQ(read_file(package), "xar!package");
    EXPECT_EQ(jobs_.state_of(id), std::nullopt);
}

TEST_F(InstallingPrograms, ARefusedSourceStartsNoJob) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.com/tool", "Nothing was installed: a program is fetched over https only."},
        {"brew:a/b", "Nothing was installed: \u201ca/b\u201d is not a Homebrew name."},
    };
    for (const auto& [source, receipt] : cases) {
        const Json refused = installed(act(source, "tool"));
        EXPECT_EQ(refused["receipt"], receipt) << source;
        EXPECT_EQ(refused["record"]["reason"], "no_means") << source;
    }
    EXPECT_TRUE(jobs_.jobs().list.empty());
}

TEST_F(InstallingPrograms, AHomebrewInstallStillWorkingAfterHundredTenSecondsLeavesItsOutcomeForTheNextAct) {
    base::tools::Pointed brew{"brew", test_support::stand_in("brew")};
    const fs::path hold = write_file(root_ / "hold", "");
    test_support::ScopedEnv holding{"STAND_IN_HOLD", hold.string()};
    test_support::ScopedEnv runs{"STAND_IN_RUNS", (root_ / "runs").string()};
    const std::string id = prepared("brew:wget");
    const Json held = installed(act("brew:wget", "wget"));
    ASSERT_EQ(held["error"], "held");

    auto first = installing(act("brew:wget", "wget", signed_off(held, "install-wget")));
    ASSERT_TRUE(clock_.await_waiting(1));
    clock_.advance(110s);
    EXPECT_EQ(compact(first.get()),
              R"({"success":true,"receipt":"Homebrew is still working on wget; nothing more is needed from )"
              R"(them.","record":{"act":"installing","subject":"wget","changed":true},"session":")" +
                  id + R"(","program":"wget"})");
    // An act that comes meanwhile finds Homebrew at work and starts nothing.
    EXPECT_EQ(
        compact(installed(act("brew:wget", "wget"))),
        R"({"success":true,"receipt":"Homebrew is still working on wget.","record":{"act":"installing",)"
        R"("subject":"wget","changed":true},"session":")" +
            id + R"(","program":"wget"})");

    fs::remove(hold);
    const auto state = settled(jobs_, id);
    ASSERT_TRUE(state && std::holds_alternative<State::Answered>(state->is));
    const std::string outcome =
        R"({"success":true,"receipt":"Installed wget through Homebrew.","record":{"act":"installed",)"
        R"("subject":"wget","changed":true},"program":"wget"})";
    EXPECT_EQ(compact(installed(act("brew:wget", "wget"))), outcome);
    EXPECT_EQ(jobs_.state_of(id), std::nullopt);
    EXPECT_EQ(read_file(root_ / "runs"), "install\0wget\0\n"sv);
}

}  // namespace
}  // namespace computer::programs
