#include "computer/files/find.hpp"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "support/fake_file_details.hpp"
#include "support/fake_file_index.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Lines = std::vector<std::string>;

// A clock that moves one second every time it is read.
class Ticking final : public base::Clock {
public:
    base::Instant now() const override { return base::Instant{} + std::chrono::seconds(ticks_++); }
    base::WallTime wall() const override { return {}; }
    bool wait_until(std::condition_variable_any&, std::unique_lock<std::mutex>&, base::Instant,
                    std::stop_token, const std::function<bool()>& done) override {
        return done();
    }

private:
    mutable long ticks_ = 0;
};

// The names of an answer's items, in its order.
Lines names_of(const Json& answer) {
    Lines names;
    for (const auto& item : answer["items"])
        names.push_back(item["name"]);
    return names;
}

// A home with two granted folders, A and B, and the computer's index played by a fake whose answers the test
// writes per folder.
class Find : public testing::Test {
protected:
    Find() {
        fs::create_directories(a_);
        fs::create_directories(b_);
    }

    fs::path file(const fs::path& at, std::string_view bytes = "") const {
        fs::create_directories(at.parent_path());
        return test_support::write_file(at, bytes);
    }

    // What the index finds in the folder; a folder never given here it does not cover.
    void index(const fs::path& folder, const std::vector<fs::path>& paths) const {
        auto& found = index_->found[folder];
        found.clear();
        for (const auto& path : paths)
            found.push_back(path.string());
    }

    // The searches the index was asked: the folder's name, the query and how, one line each.
    Lines asked() const {
        Lines searches;
        for (const auto& search : index_->asked)
            searches.push_back(fmt::format("{} {}{}", search.folder.filename().string(), search.query,
                                           search.by == ::mac::FileIndex::By::name ? " by name" : ""));
        return searches;
    }

    std::expected<Json, std::string> find_in(std::vector<std::string> folders, std::string_view path,
                                             std::string_view query, std::string_view by = "") {
        return find(folders, path, query, by, still_);
    }
    std::vector<std::string> both() const { return {a_.string(), b_.string()}; }

    test_support::TempDir dir_;
    const fs::path home_ = fs::canonical(dir_.path()) / "home";
    const fs::path a_ = home_ / "A";
    const fs::path b_ = home_ / "B";
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    test_support::Faked<::mac::FileIndex, test_support::FakeFileIndex> index_;
    // Time stands still for the searches: only what they count ends them, however slow the machine is.
    base::ManualClock still_;
};

TEST_F(Find, RefusesWhatCannotBeSearched) {
    file(a_ / "notes.txt");
    EXPECT_EQ(find_in(both(), "", " \t ").error(),
              "No query given \u2014 a word or a phrase to find files by.");
    EXPECT_EQ(find_in(both(), "~/A/notes.txt", "x").error(),
              "~/A/notes.txt is a file \u2014 Find looks under a folder; Read the file instead.");
    EXPECT_EQ(
        find_in({}, "", "x").error(),
        "\x1fnot_granted\x1fNothing was searched: no folder is granted. Ask them to add one in wenlox's "
        "Settings (This computer).");
    EXPECT_EQ(find_in(both(), "~/A/C", "x").error(), "~/A/C does not exist.");
    EXPECT_EQ(asked(), Lines{});
}

TEST_F(Find, TheIndexIsAskedFolderByFolderUntilFiftyAreFound) {
    std::vector<fs::path> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.push_back(file(a_ / fmt::format("Report {:02}.txt", i), "x"));
    const std::vector<fs::path> thirty(sixty.begin(), sixty.begin() + 30);
    const fs::path in_b = file(b_ / "notes.txt", "the report");
    index(b_, {in_b});

    index(a_, thirty);
    auto answer = find_in(both(), "", " report ");
    ASSERT_TRUE(answer);
    EXPECT_EQ(asked(), (Lines{"A report", "B report"}));
    EXPECT_EQ((*answer)["items"].size(), 31u);
    EXPECT_EQ((*answer)["items"][30]["matched"], "words");
    EXPECT_EQ((*answer)["receipt"],
              "Found 31 for \"report\" under the folders they granted, by the computer's own index.");

    index_->asked.clear();
    index(a_, sixty);
    answer = find_in(both(), "", "report");
    ASSERT_TRUE(answer);
    EXPECT_EQ(asked(), Lines{"A report"});
    EXPECT_EQ((*answer)["items"].size(), 50u);
    EXPECT_EQ((*answer)["receipt"],
              "Found 50 for \"report\" under the folders they granted, by the computer's own index \u2014 "
              "the first "
              "50; a narrower folder or query finds the rest.");
}

TEST_F(Find, ByNameOnlyWhatTheIndexFindsWhoseNameHoldsTheQueryIsKept) {
    const fs::path report = file(a_ / "Q3 Report.txt");
    // The index's case-blind match finds a few names more than hold the query lower-cased.
    index(a_, {report, file(a_ / "\u0130stanbul report.txt"), file(a_ / "notes.txt", "the report")});
    const Json answer = find_in({a_.string()}, "", "istanbul", "name").value();
    EXPECT_EQ(
        answer["receipt"],
        "Found nothing for \"istanbul\" under ~/A, by the computer's own index, then by looking through 3 "
        "files.");
    EXPECT_EQ(names_of(find_in({a_.string()}, "", "report", "name").value()),
              (Lines{"Q3 Report.txt", "\u0130stanbul report.txt"}));
}

TEST_F(Find, WhenNothingTheIndexFindsIsStillThereTheFoldersAreLookedThrough) {
    file(a_ / "old report.txt");
    index(a_, {a_ / "gone report.txt", a_ / ".hidden report.txt"});
    const Json answer = find_in({a_.string()}, "", "report", "name").value();
    EXPECT_EQ(
        answer["receipt"],
        "Found 1 for \"report\" under ~/A, by the computer's own index, then by looking through 1 files.");
    EXPECT_EQ(names_of(answer), Lines{"old report.txt"});
}

// The files the index leaves out by name where it covers a folder are looked at as a look through the folder
// would: by their names, and searching words, by their words; the receipt says so.
TEST_F(Find, WhatTheIndexLeavesOutByNameIsLookedAtAsALookWould) {
    const fs::path indexed = file(a_ / "draft notes.txt", "draft");
    index(a_, {indexed});
    index_->left_out[a_] = {file(a_ / "draft.tmp", "x").string(),
                            file(a_ / "sub" / "Makefile", "draft: all\n").string(),
                            file(a_ / "budget.orig", "x").string(), (a_ / "gone~").string(),
                            file(home_ / "elsewhere" / "draft~", "x").string()};
    const struct {
        std::string query;
        std::string by;
        Lines names;
        std::string receipt;
    } cases[] = {
        {"draft",
         "name",
         {"draft notes.txt", "draft.tmp"},
         "Found 2 for \"draft\" under ~/A, by the computer's own index, then by looking at 4 files it leaves "
         "out by name."},
        {"draft",
         "",
         {"draft notes.txt", "draft.tmp", "Makefile"},
         "Found 3 for \"draft\" under ~/A, by the computer's own index, then by looking at 4 files it leaves "
         "out by name."},
        {"orig",
         "name",
         {"budget.orig"},
         "Found 1 for \"orig\" under ~/A, by the computer's own index, then by looking at 4 files it leaves "
         "out by name."},
    };
    for (const auto& c : cases) {
        const Json answer = find_in({a_.string()}, "", c.query, c.by).value();
        EXPECT_EQ(names_of(answer), c.names) << c.query << " " << c.by;
        EXPECT_EQ(answer["receipt"], c.receipt) << c.query << " " << c.by;
    }
    index_->left_out[a_] = {(a_ / "draft.tmp").string()};
    EXPECT_EQ(
        find_in({a_.string()}, "", "draft", "name").value()["receipt"],
        "Found 2 for \"draft\" under ~/A, by the computer's own index, then by looking at 1 file it leaves "
        "out by name.");
}

TEST_F(Find, TheIndexHasOneTimeLimitForEveryFolderAndReadsAtMostAHundredPaths) {
    base::ManualClock clock;
    const base::Instant began = clock.now();
    index(a_, {});
    index(b_, {});
    find(both(), "", "report", "", clock).value();
    ASSERT_EQ(index_->asked.size(), 2u);
    for (const auto& search : index_->asked) {
        EXPECT_EQ(search.deadline, began + std::chrono::seconds(10));
        EXPECT_EQ(search.most, 100u);
    }
}

TEST_F(Find, AnItemIsThePathTheGuardAcceptsAsItIsNow) {
    const fs::path report = file(a_ / "Q3 Report.txt", "abc");
    ::utimbuf times{951'782'400, 951'782'400};
    ASSERT_EQ(::utime(report.c_str(), &times), 0);
    fs::create_directories(a_ / "Reports");
    file(a_ / ".git" / "report");
    file(home_ / "elsewhere" / "report.txt");
    fs::create_symlink(home_ / "elsewhere" / "report.txt", a_ / "report link.txt");
    index(a_,
          {a_ / "Q3 Report.txt", a_ / "Reports", a_ / ".git" / "report", home_ / "elsewhere" / "report.txt",
           a_ / "report link.txt", a_ / "gone report.txt", a_ / "notes.txt"});
    file(a_ / "notes.txt", "no longer");

    const Json answer = find_in({a_.string()}, "", "report").value();
    EXPECT_EQ(
        base::json::compact(answer["items"][0]).value(),
        R"({"path":"~/A/Q3 Report.txt","name":"Q3 Report.txt","bytes":3,"modified":"2000-02-29T00:00:00Z",)"
        R"("matched":"name"})");
    EXPECT_EQ(answer["items"][1]["path"], "~/A/Reports/");
    EXPECT_EQ(answer["items"][1]["name"], "Reports/");
    EXPECT_EQ(answer["items"][1]["bytes"], nullptr);
    EXPECT_EQ(answer["items"][2]["path"], "~/A/notes.txt");
    EXPECT_EQ(answer["items"][2]["matched"], "words");
    EXPECT_EQ(answer["items"].size(), 3u);  // hidden, outside, linked out and gone paths are passed over
    EXPECT_EQ(answer["receipt"], "Found 3 for \"report\" under ~/A, by the computer's own index.");
}

TEST_F(Find, WithoutTheIndexTheFoldersAreLookedThrough) {
    file(a_ / "notes.txt", "About the Report for Q3.");
    file(a_ / "sub" / "report.md", "x");
    file(a_ / ".hidden" / "report.md", "x");
    file(b_ / "other.txt", "nothing here");
    const struct {
        const char* why;
        std::function<void()> set_up;
    } cases[] = {
        {"it covers neither folder", [] {}},
        {"it covers one and finds nothing there", [&] { index(a_, {}); }},
        {"it finds nothing in either",
         [&] {
             index(a_, {});
             index(b_, {});
         }},
    };
    for (const auto& c : cases) {
        index_->found.clear();
        index_->asked.clear();
        c.set_up();
        const Json answer = find_in(both(), "", "report").value();
        EXPECT_EQ(asked(), (Lines{"A report", "B report"})) << c.why;
        EXPECT_EQ(
            answer["receipt"],
            "Found 2 for \"report\" under the folders they granted, by the computer's own index, then by "
            "looking through 5 files.")
            << c.why;
        EXPECT_EQ(answer["items"][0]["path"], "~/A/notes.txt");
        EXPECT_EQ(answer["items"][0]["matched"], "words");
        EXPECT_EQ(answer["items"][1]["path"], "~/A/sub/report.md");
    }
}

TEST_F(Find, BesideTheIndexsHitsTheFoldersItDoesNotCoverAreLookedThrough) {
    const fs::path indexed = file(b_ / "Report.txt");
    index(b_, {indexed});
    file(a_ / "sub" / "report.md", "x");
    file(b_ / "unindexed report.txt");  // the index did not find it, and B is not looked through
    const Json answer = find_in(both(), "", "report").value();
    ASSERT_EQ(answer["items"].size(), 2u);
    EXPECT_EQ(answer["items"][0]["path"], "~/B/Report.txt");
    EXPECT_EQ(answer["items"][1]["path"], "~/A/sub/report.md");
    EXPECT_EQ(answer["receipt"],
              "Found 2 for \"report\" under the folders they granted, by the computer's own index, then by "
              "looking through 2 files.");
}

TEST_F(Find, LookingThroughStopsAtItsLimits) {
    for (int i = 0; i < 20'010; ++i)
        file(a_ / fmt::format("f{}", i));
    const std::string not_all =
        " Not everything was looked at \u2014 List a narrower folder and Find under it.";
    EXPECT_EQ(find_in({a_.string()}, "", "nothing like it").value()["receipt"],
              "Found nothing for \"nothing like it\" under ~/A, by the computer's own index, then by looking "
              "through "
              "20000 files." +
                  not_all);

    Ticking clock;
    EXPECT_EQ(find({a_.string()}, "", "nothing like it", "", clock).value()["receipt"],
              "Found nothing for \"nothing like it\" under ~/A, by the computer's own index, then by looking "
              "through "
              "8 files." +
                  not_all);

    // Fifty hits end the looking too, though everything else was still to be seen.
    for (int i = 0; i < 60; ++i)
        file(b_ / fmt::format("report {}", i));
    EXPECT_EQ(
        find_in({b_.string()}, "", "report").value()["receipt"],
        "Found 50 for \"report\" under ~/B, by the computer's own index, then by looking through 50 files "
        "\u2014 the first 50; a narrower folder or query finds the rest." +
            not_all);
}

TEST_F(Find, WordsAreLookedForOnlyInTextFilesOfAtMostTwoMebibytes) {
    const std::string words = "somewhere in here: the Needle.";
    file(a_ / "large.txt", std::string(3'000'000, 'a') + words);
    file(a_ / "fits.txt", std::string(1'000'000, 'a') + words);
    file(a_ / "at-the-limit.txt", std::string(2'097'152 - words.size(), 'a') + words);
    std::string nul(10'000, 'a');
    nul[9'000] = '\0';
    file(a_ / "binary.dat", nul + words);
    // A character cut by the end of the first part is no fault; one broken byte is.
    file(a_ / "cut.txt", std::string(8'191, 'a') + "\xE2\x82\xAC" + words);
    file(a_ / "broken.txt", "\xFF" + words);
    file(a_ / "ünïcode.txt", "NEEDLE in capitals: ÜBER");

    const Json answer = find_in({a_.string()}, "", "needle").value();
    std::vector<std::string> found;
    for (const auto& item : answer["items"])
        found.push_back(item["name"]);
    std::ranges::sort(found);
    EXPECT_EQ(found, (std::vector<std::string>{"at-the-limit.txt", "cut.txt", "fits.txt", "ünïcode.txt"}));
    EXPECT_EQ(find_in({a_.string()}, "", "über").value()["items"][0]["name"], "ünïcode.txt");
    EXPECT_EQ(find_in({a_.string()}, "", "needle", "name").value()["items"], Json::array());
}

TEST_F(Find, AFolderNamedLikeTheQueryIsFoundAndLookedInto) {
    file(a_ / "Clients" / "inside clients.txt");
    const Json answer = find_in({a_.string()}, "~/A", "clients").value();
    ASSERT_EQ(answer["items"].size(), 2u);
    EXPECT_EQ(answer["items"][0]["name"], "Clients/");
    EXPECT_EQ(answer["items"][0]["bytes"], nullptr);
    EXPECT_EQ(answer["items"][1]["name"], "inside clients.txt");
}

TEST_F(Find, WhatIsKeptOnlyInTheCloudIsNeverOpenedButCounted) {
    const fs::path cloud_file = file(a_ / "cloud.txt", "the needle");
    const fs::path cloud_folder = a_ / "Archive";
    file(cloud_folder / "inner.txt", "no");
    file(a_ / "near.txt", "no");
    test_support::Faked<::mac::FileDetails, test_support::FakeFileDetails> faked;
    auto& details = *faked;
    struct stat info;
    ASSERT_EQ(::lstat(cloud_file.c_str(), &info), 0);
    details.in_the_cloud.insert(info.st_ino);
    EXPECT_EQ(find_in({a_.string()}, "", "needle").value()["receipt"],
              "Found nothing for \"needle\" under ~/A, by the computer's own index, then by looking through "
              "4 files. 1 file kept only in the cloud was not opened.");

    ASSERT_EQ(::lstat(cloud_folder.c_str(), &info), 0);
    details.in_the_cloud.insert(info.st_ino);
    EXPECT_EQ(find_in({a_.string()}, "", "needle").value()["receipt"],
              "Found nothing for \"needle\" under ~/A, by the computer's own index, then by looking through "
              "3 files. 2 files kept only in the cloud were not opened.");
}

TEST_F(Find, AFolderSwappedForALinkOnceTheWalkSawItLeadsTheLookNowhereOutside) {
    file(a_ / "Sub" / "one.txt", "plain words");
    file(a_ / "Sub" / "two.txt", "plain words");
    // Files of the same names outside the granted folder, holding what is looked for.
    const fs::path elsewhere = home_.parent_path() / "elsewhere";
    std::set<ino_t> outside;
    for (const char* name : {"one.txt", "two.txt"}) {
        struct stat info;
        ASSERT_EQ(::lstat(file(elsewhere / name, "the secret plan").c_str(), &info), 0);
        outside.insert(info.st_ino);
    }
    struct stat sub;
    ASSERT_EQ(::lstat((a_ / "Sub").c_str(), &sub), 0);
    // The walk asks whether a folder is kept only in the cloud just before it queues it, and a file just
    // before it reads it. Sub becomes a link to the folder outside when the walk asks about it, before
    // anything below it is opened; it is put back when the second file below it is asked about, after the
    // first was read, so that a hit read through the link would still be answered by a path the guard
    // accepts.
    test_support::Faked<::mac::FileDetails, test_support::FakeFileDetails> faked;
    bool swapped = false;
    int outside_asked = 0;
    faked->before_cloud_only = [&](const struct stat& info) {
        if (info.st_dev == sub.st_dev && info.st_ino == sub.st_ino) {
            swapped = true;
            fs::rename(a_ / "Sub", home_ / "Sub as it was");
            fs::create_symlink(elsewhere, a_ / "Sub");
        } else if (outside.contains(info.st_ino) && ++outside_asked == 2) {
            fs::remove(a_ / "Sub");
            fs::rename(home_ / "Sub as it was", a_ / "Sub");
        }
    };
    const Json answer = find_in({a_.string()}, "", "secret").value();
    ASSERT_TRUE(swapped) << "the walk never saw Sub";
    EXPECT_EQ(answer["items"], Json::array());
}

TEST_F(Find, TheDispatcherFindsWithTheActsArguments) {
    file(a_ / "report.txt");
    Computer computer{home_ / "computer.json", Config{}};
    computer.update([&](Config& config) {
        config.enabled = true;
        config.folders = both();
    });
    const Json answer = agent::perform(
        computer,
        {{"name", "ComputerFind"}, {"arguments", {{"path", "~/A"}, {"query", "report"}, {"by", " name "}}}});
    EXPECT_EQ(answer["items"][0]["path"], "~/A/report.txt");
    EXPECT_EQ(asked(), Lines{"A report by name"});
}

}  // namespace
}  // namespace computer::files
