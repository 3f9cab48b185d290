// This build's file index: Tracker's own miner, asked on a session bus of the test's own.
#include "mac/file_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "support/file_miner.hpp"
#include "support/private_session.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using By = FileIndex::By;
using Paths = std::vector<std::string>;

constexpr const char* kMinerName = "org.freedesktop.Tracker3.Miner.Files";

class FileIndexOnLinux : public testing::Test {
protected:
    void SetUp() override {
        auto session = test_support::PrivateSession::start();
        ASSERT_TRUE(session) << session.error();
        session_ = std::move(*session);
    }

    void start_miner() {
        auto miner = test_support::FileMiner::start(*session_);
        ASSERT_TRUE(miner) << miner.error();
        miner_ = std::move(*miner);
    }

    // What the index finds, in path order (its own order is its own), or nothing. Nothing here waits for a
    // rule's time: the deadline only bounds a miner that never answers.
    std::optional<Paths> search(const fs::path& folder, std::string_view query, By by = By::words,
                                std::size_t most = 100) {
        auto found = searched(folder, query, by, most);
        if (!found) return std::nullopt;
        return found->found;
    }
    // The same, with what the index leaves out by name there, in path order too.
    std::optional<FileIndex::Indexed> searched(const fs::path& folder, std::string_view query, By by,
                                               std::size_t most = 100) {
        auto found =
            index_->search(folder, query, by, most, base::system_clock(), base::system_clock().now() + 60s);
        if (found) {
            std::ranges::sort(found->found);
            std::ranges::sort(found->left_out);
        }
        return found;
    }

    // Waits, for a bounded while, until the index has crawled the folder and its extractor has taken the
    // words out of the documents, so that the search finds what it should; what it found last.
    std::optional<Paths> once_indexed(const fs::path& folder, std::string_view query, const Paths& expected) {
        std::optional<Paths> found;
        test_support::eventually([&] { return (found = search(folder, query)) == expected; });
        return found;
    }

    std::unique_ptr<test_support::PrivateSession> session_;
    std::unique_ptr<test_support::FileMiner> miner_;
    std::unique_ptr<FileIndex> index_ = built_in<FileIndex>();
};

TEST_F(FileIndexOnLinux, FindsNamesAndTheWordsInsideDocuments) {
    start_miner();
    const fs::path folder = miner_->documents() / "Field notes";
    const Paths by_words{
        test_support::write_docx(folder / "letter.docx", "A letter about the okapi herd").string(),
        test_support::write_file(folder / "notes.txt", "We saw an Okapi at dawn.\n").string(),
        test_support::write_file(folder / "okapi sightings.md", "none yet\n").string(),
        test_support::write_pdf(folder / "page.pdf", "A page about the okapi herd").string(),
        test_support::write_file(folder / "sub" / "OKAPI.txt", "").string(),
    };
    test_support::write_file(folder / ".okapi hidden.txt", "okapi");
    test_support::write_file(folder / "other.txt", "nothing to see");
    test_support::write_file(miner_->documents() / "okapi beside.txt", "okapi");

    EXPECT_EQ(once_indexed(folder, "okapi", by_words), by_words);
    EXPECT_EQ(search(folder, "OKAPI", By::name), (Paths{by_words[2], by_words[4]}));
    // A name holds the query wherever it stands in it.
    EXPECT_EQ(search(folder, "kapi S", By::name), Paths{by_words[2]});
    EXPECT_EQ(search(folder, "okapi herd"),
              (Paths{by_words[0], by_words[3]}));  // a phrase, the last word begun
    EXPECT_EQ(search(folder, "okapi he"), (Paths{by_words[0], by_words[3]}));
    EXPECT_EQ(search(folder, "herd okapi"), Paths{});
    EXPECT_EQ(search(folder, "okapi", By::words, 2)->size(), 2u);
    EXPECT_EQ(search(folder / "sub", "okapi"), Paths{by_words[4]});
}

TEST_F(FileIndexOnLinux, TheQueryIsOnlyEverTextToLookFor) {
    start_miner();
    const fs::path folder = miner_->documents() / "Herd";
    const std::string notes = test_support::write_file(folder / "notes.txt", "okapi and zebra\n").string();
    test_support::write_file(folder / "other.txt", "giraffe\n");
    ASSERT_EQ(once_indexed(folder, "zebra", Paths{notes}), Paths{notes});
    for (const std::string query : {
             R"(okapi") } } UNION { ?file nie:url ?url } #)",
             R"(x") || true || CONTAINS("x)",
             "okapi\" OR \"giraffe",
             "NEAR(okapi giraffe)",
             "giraffe OR nothing",
             "*",
             "\"",
             "nie:url",
         }) {
        EXPECT_EQ(search(folder, query), Paths{}) << query;
        EXPECT_EQ(search(folder, query, By::name), Paths{}) << query;
    }
}

TEST_F(FileIndexOnLinux, CoversOnlyTheFoldersTheMinerCrawledThrough) {
    start_miner();
    const fs::path documents = miner_->documents();
    const fs::path home = session_->home();
    test_support::write_file(documents / "inside" / "okapi.txt", "");
    test_support::write_file(documents / "checkout" / ".git" / "HEAD", "");
    test_support::write_file(documents / "checkout" / "okapi.txt", "");
    test_support::write_file(documents / ".private" / "okapi.txt", "");
    test_support::write_file(home / "Projects" / "deeper" / "okapi.txt", "");
    test_support::write_file(home / "okapi.txt", "");
    ASSERT_EQ(
        once_indexed(documents / "inside", "okapi", Paths{(documents / "inside" / "okapi.txt").string()})
            ->size(),
        1u);
    const struct {
        fs::path folder;
        bool covered;
    } cases[] = {
        {documents / "inside", true},
        // The home is indexed without its subfolders, a checkout and a hidden folder are passed over (and so
        // a folder that holds them is not covered whole), and what lies outside every indexed folder is not
        // known at all.
        {documents, false},
        {home, false},
        {home / "Projects", false},
        {home / "Projects" / "deeper", false},
        {documents / "checkout", false},
        {documents / ".private", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search(c.folder, "okapi").has_value(), c.covered) << c.folder;
}

// The files the miner's settings leave out by their names are never in the index: they are given beside what
// it finds, whatever the query, as a look through their folders finds them (hidden ones left out, as a look
// leaves them out). A folder of a name it leaves out holds what only a look finds: the folder holding it is
// not covered.
TEST_F(FileIndexOnLinux, GivesTheFilesTheMinerLeavesOutByNameAsALookFindsThem) {
    start_miner();
    const fs::path folder = miner_->documents() / "Budget";
    const std::string notes = test_support::write_file(folder / "draft notes.txt", "").string();
    Paths left_out;
    for (const char* name : {"draft.tmp", "budget.orig", "Report 2024.part", "Makefile", "sub/foo~"})
        left_out.push_back(test_support::write_file(folder / name, "").string());
    std::ranges::sort(left_out);
    test_support::write_file(folder / ".draft.tmp", "");
    // Only files are left out by these names: a folder so named is the index's like any other.
    const std::string in_folder =
        test_support::write_file(folder / "old.tmp" / "draft plan.txt", "").string();
    const fs::path translations = miner_->documents() / "Translations";
    test_support::write_file(translations / "po" / "draft.po", "");
    test_support::write_file(translations / "draft readme.txt", "");

    ASSERT_EQ(once_indexed(folder, "draft", Paths{notes, in_folder}), (Paths{notes, in_folder}));
    EXPECT_EQ(searched(folder, "draft", By::name),
              (FileIndex::Indexed{.found = {notes, in_folder}, .left_out = left_out}));
    EXPECT_EQ(searched(folder, "nothing", By::words),
              (FileIndex::Indexed{.found = {}, .left_out = left_out}));
    // More of them than the most it gives: not covered.
    EXPECT_EQ(searched(folder, "draft", By::name, 4), std::nullopt);

    ASSERT_TRUE(test_support::eventually([&] { return miner_->indexed(translations).value_or(0) > 0; }));
    EXPECT_EQ(search(translations, "draft"), std::nullopt);
}

TEST_F(FileIndexOnLinux, WithoutAMinerOnTheBusNothingAnswersAndNoneIsStarted) {
    test_support::write_file(session_->home() / "Documents" / "okapi.txt", "okapi");
    EXPECT_EQ(search(session_->home() / "Documents", "okapi"), std::nullopt);
    EXPECT_FALSE(session_->owned(kMinerName));

    // Nor without a bus, or with one that is not there.
    test_support::ScopedEnv no_runtime{"XDG_RUNTIME_DIR", std::nullopt};
    {
        test_support::ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
        EXPECT_EQ(search(session_->home(), "okapi"), std::nullopt);
    }
    test_support::ScopedEnv gone{"DBUS_SESSION_BUS_ADDRESS",
                                 "unix:path=" + (session_->home() / "no-bus-here").string()};
    EXPECT_EQ(search(session_->home(), "okapi"), std::nullopt);
}

TEST_F(FileIndexOnLinux, AMinerThatDoesNotAnswerGivesNothingOnceTheTimeIsUp) {
    start_miner();
    const fs::path folder = miner_->documents() / "Herd";
    const std::string notes = test_support::write_file(folder / "okapi.txt", "").string();
    ASSERT_EQ(once_indexed(folder, "okapi", Paths{notes}), Paths{notes});

    ASSERT_TRUE(miner_->process().signal(SIGSTOP));
    base::ManualClock clock;
    std::jthread time_passes([&] {
        if (clock.await_waiting(1)) clock.advance(10s);
    });
    EXPECT_EQ(index_->search(folder, "okapi", By::words, 100, clock, clock.now() + 10s), std::nullopt);
    time_passes.join();

    // Woken, the miner answers again once it has caught up with what it was asked meanwhile (at once on a
    // quiet machine; on a busy one, the first search may still find it at work).
    ASSERT_TRUE(miner_->process().signal(SIGCONT));
    EXPECT_EQ(once_indexed(folder, "okapi", Paths{notes}), Paths{notes});
}

}  // namespace
}  // namespace mac
