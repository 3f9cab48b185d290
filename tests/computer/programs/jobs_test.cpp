#include "computer/programs/jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/tools.hpp"
#include "computer/agent/presence.hpp"
#include "computer/programs/mac.hpp"
#include "support/https_server.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using computer::programs::Job;
using computer::programs::Jobs;
using computer::programs::Ready;
using computer::programs::SealCache;
using computer::programs::Source;
using computer::programs::Staged;
using computer::programs::State;
using computer::signoffs::Facts;
using test_support::kProgramFile;
using test_support::ScopedEnv;
using test_support::settled;
using test_support::stand_in;

class ProgramJobs : public testing::Test {
protected:
    test_support::TempDir temp_;
    const fs::path root_ = fs::canonical(temp_.path());
    ScopedEnv home_{"HOME", (root_ / "home").string()};
    ScopedEnv cache_home_{"XDG_CACHE_HOME", (root_ / "cache").string()};
    test_support::HttpsServer server_{temp_.path()};
    base::ManualClock clock_;
    Jobs jobs_{clock_, {.authorities = server_.authority()}};
};

TEST_F(ProgramJobs, ADownloadIsFetchedAndMadeReady) {
    server_.serve("/tool", {.length = kProgramFile.size(), .pattern = kProgramFile});
    const Source source{Source::Download{server_.base() + "/tool"}};
    const fs::path dir = computer::programs::cache_for(source.key());
    // Whatever an earlier job of the source left is gone first.
    test_support::write_file(dir / "unpacked/old.app/x", "old");

    const std::string id = jobs_.begin(source);

    EXPECT_TRUE(id.starts_with("program-")) << id;
    EXPECT_EQ(id.size(), 8u + 36u);
    const std::string host = server_.base().substr(std::string_view{"https://"}.size());
    EXPECT_EQ(settled(jobs_, id), (State{Ready{.file = dir / "download",
                                               .doc = "0:0f9c591b48cff8a53f12f09dcfad478560f5c0c9",
                                               .from = server_.base() + "/tool",
                                               .site = host,
                                               .dir = dir,
                                               .staged = {Staged::ProgramFile{dir / "download"}}}}));
    EXPECT_FALSE(fs::exists(dir / "unpacked/old.app"));
}

TEST_F(ProgramJobs, TheSameSourceJoinsItsJobUnlessItFailed) {
    server_.serve("/slow", {.length = 100, .then_quiet = true});
    const Source slow{Source::Download{server_.base() + "/slow"}};
    const std::string first = jobs_.begin(slow);
    EXPECT_EQ(jobs_.begin(slow), first);
    EXPECT_TRUE(std::holds_alternative<State::Fetching>(jobs_.state_of(first)->is));

    // This build has no Homebrew: the job fails, and the next begin replaces it.
    const Source brew{Source::Brew{"wget", false}};
    const std::string failed = jobs_.begin(brew);
    const auto state = settled(jobs_, failed);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (State{State::Failed{"\x1fno_means\x1fNothing was installed: Homebrew is not on this "
                                           "computer. Use the program's own download instead."}}));
    const std::string again = jobs_.begin(brew);
    EXPECT_NE(again, failed);
    EXPECT_EQ(jobs_.state_of(failed), std::nullopt);
    settled(jobs_, again);
    auto locked = jobs_.jobs();
    EXPECT_EQ(std::ranges::count(locked.list, brew.key(), &Job::key), 1);
}

TEST_F(ProgramJobs, AFileOfTheMembersComesFromWhereTheMacSaysItWasDownloaded) {
    const fs::path file = test_support::write_file(root_ / "home/Downloads/tool", kProgramFile);
    computer::Config config;
    config.folders = {(root_ / "home").string()};
    const Source source = Source::parse("~/Downloads/tool", config).value();
    const fs::path dir = computer::programs::cache_for(file.string());
    // What is prepared is the copy made in the job's folder; the member's file stays where it is.
    const fs::path copy = dir / "copied" / "tool";
    auto ready = [&](std::string from, std::string site) {
        return State{Ready{.file = copy,
                           .doc = "0:0f9c591b48cff8a53f12f09dcfad478560f5c0c9",
                           .from = std::move(from),
                           .site = std::move(site),
                           .dir = dir,
                           .staged = {Staged::ProgramFile{copy}},
                           .stays = file}};
    };

    // This build's Mac notes no where-froms: the file is shown where it is.
    EXPECT_EQ(settled(jobs_, jobs_.begin(source)), ready("~/Downloads/tool", ""));
    jobs_.forget(jobs_.begin(source));

    base::tools::Pointed mdls{"mdls", stand_in("record-args")};
    ScopedEnv args{"STAND_IN_ARGS", (root_ / "args").string()};
    ScopedEnv said{"STAND_IN_OUT",
                   "(\n    \"ftp://old.example.org/tool\",\n    \"https://Dl.Example.com/tool\",\n"
                   "    \"https://example.com/\"\n)\n"};
    EXPECT_EQ(settled(jobs_, jobs_.begin(source)), ready("https://Dl.Example.com/tool", "dl.example.com"));
    EXPECT_EQ(test_support::split_at_nul(test_support::read_file(root_ / "args")),
              (std::vector<std::string>{"-raw", "-name", "kMDItemWhereFroms", file.string()}));
}

TEST_F(ProgramJobs, FailsWithoutRoomForTheSource) {
    test_support::write_file(root_ / "blocked", "a file, not a folder");
    ScopedEnv cache_home{"XDG_CACHE_HOME", (root_ / "blocked").string()};
    const auto state = settled(jobs_, jobs_.begin(Source{Source::Brew{"wget", false}}));
    EXPECT_EQ(state,
              (State{State::Failed{"Nothing was installed: no room was made for it (Not a directory)."}}));
}

TEST_F(ProgramJobs, EndedJobsAreNamedForTenMinutesAndKeptForSixHours) {
    {
        auto locked = jobs_.jobs();
        for (const char* id : {"a", "b", "c"})
            locked.list.push_back(
                Job{.id = id, .key = std::string{"remove:"} + id, .state = {State::Working{}}});
    }
    jobs_.set_state("a", {Ready{}});
    jobs_.set_state("c", {State::Answered{{{"success", true}}}});
    jobs_.set_state("nobody", {State::Failed{"x"}});
    EXPECT_EQ(jobs_.ended_lately(), (std::vector<std::string>{"a", "c"}));

    clock_.advance(599s);
    EXPECT_EQ(jobs_.ended_lately(), (std::vector<std::string>{"a", "c"}));
    jobs_.touch("c");
    clock_.advance(1s);
    EXPECT_EQ(jobs_.ended_lately(), (std::vector<std::string>{"c"}));
    // Working again, it is not ended.
    jobs_.set_state("c", {State::Working{}});
    EXPECT_EQ(jobs_.ended_lately(), (std::vector<std::string>{}));

    clock_.advance(21'600s - 600s - 1s);
    jobs_.ended_lately();
    EXPECT_TRUE(jobs_.state_of("a"));
    clock_.advance(1s);
    jobs_.ended_lately();
    EXPECT_EQ(jobs_.state_of("a"), std::nullopt);
    // Never ended, never dropped.
    EXPECT_EQ(jobs_.state_of("b"), (State{State::Working{}}));
    EXPECT_EQ(jobs_.state_of("c"), (State{State::Working{}}));
}

TEST_F(ProgramJobs, AJobThatFailsLeavesNoCacheFolder) {
    // A member's file that is no program, and a download the server refuses.
    test_support::write_file(root_ / "home/Downloads/setup.exe", "MZ");
    computer::Config config;
    config.folders = {(root_ / "home").string()};
    server_.serve("/gone", {.status = 404});
    for (const Source& source : {Source::parse("~/Downloads/setup.exe", config).value(),
                                 Source{Source::Download{server_.base() + "/gone"}}}) {
        const auto state = settled(jobs_, jobs_.begin(source));
        ASSERT_TRUE(state && std::holds_alternative<State::Failed>(state->is)) << source.key();
        EXPECT_FALSE(fs::exists(computer::programs::cache_for(source.key()))) << source.key();
    }
    EXPECT_TRUE(fs::exists(root_ / "home/Downloads/setup.exe"));
}

TEST_F(ProgramJobs, AForgottenJobTakesItsCacheFolderWithItUnlessItIsKept) {
    const auto with_folder = [&](std::string id) {
        {
            auto locked = jobs_.jobs();
            locked.list.push_back(Job{.id = id, .key = "key-" + id, .state = {State::Working{}}});
        }
        const fs::path folder = computer::programs::cache_for("key-" + id);
        test_support::write_file(folder / "unpacked/Editor.app/x", "x");
        return folder;
    };
    const fs::path forgotten = with_folder("forgotten");
    const fs::path kept = with_folder("kept");
    const fs::path dropped = with_folder("dropped");
    jobs_.set_state("dropped", {State::Answered{{{"success", true}}}});

    jobs_.forget("forgotten");
    jobs_.forget("kept", Jobs::Cache::kept);
    clock_.advance(computer::programs::kKeptFor);
    jobs_.ended_lately();

    EXPECT_FALSE(fs::exists(forgotten));
    EXPECT_TRUE(fs::exists(kept / "unpacked/Editor.app/x"));
    EXPECT_FALSE(fs::exists(dropped));
    // Nothing is left aside either.
    EXPECT_EQ(test_support::names_in(forgotten.parent_path()),
              std::vector<std::string>{kept.filename().string()});
}

TEST_F(ProgramJobs, ForgettingAJobDropsItsSealReadings) {
    {
        auto locked = jobs_.jobs();
        for (const char* id : {"program-1", "program-10"})
            locked.list.push_back(Job{.id = id, .key = id, .state = {State::Working{}}});
    }
    const Facts facts{.program = "Editor"};
    jobs_.seals.add("program-1|Editor", facts);
    jobs_.seals.add("program-1|Other", std::unexpected("refused"));
    jobs_.seals.add("program-10|Editor", facts);

    jobs_.forget("program-1");

    EXPECT_EQ(jobs_.state_of("program-1"), std::nullopt);
    EXPECT_FALSE(jobs_.seals.find("program-1|Editor").has_value());
    EXPECT_FALSE(jobs_.seals.find("program-1|Other").has_value());
    EXPECT_EQ(jobs_.seals.find("program-10|Editor"), std::optional{SealCache::Read{facts}});
    EXPECT_TRUE(jobs_.state_of("program-10"));
}

TEST(AppsJobs, ThePollNamesThoseThatEndedLately) {
    using computer::programs::JOBS;
    {
        auto locked = JOBS.jobs();
        locked.list.push_back(
            Job{.id = "program-polled", .key = "remove:Editor", .state = {State::Working{}}});
    }
    EXPECT_EQ(computer::agent::presence::programs_done(), std::vector<std::string>{});
    JOBS.set_state("program-polled", {State::Answered{{{"success", true}}}});
    EXPECT_EQ(computer::agent::presence::programs_done(), std::vector<std::string>{"program-polled"});
    JOBS.forget("program-polled");
    EXPECT_EQ(computer::agent::presence::programs_done(), std::vector<std::string>{});
}

}  // namespace
