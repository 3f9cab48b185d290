// Finding through this computer's own index: Tracker's miner in a session of the test's own, over granted
// folders in its Documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "computer/files/find.hpp"
#include "mac/file_index.hpp"
#include "support/file_miner.hpp"
#include "support/private_session.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using Names = std::vector<std::string>;

// The names of an answer's items, and its items whole, in order.
Names names(const Json& answer) {
    Names found;
    for (const auto& item : answer["items"])
        found.push_back(item["name"]);
    std::ranges::sort(found);
    return found;
}
Names sorted(const Json& items) {
    Names found;
    for (const auto& item : items)
        found.push_back(item.dump());
    std::ranges::sort(found);
    return found;
}

class FindThroughTheIndex : public testing::Test {
protected:
    void SetUp() override {
        auto session = test_support::PrivateSession::start();
        ASSERT_TRUE(session) << session.error();
        session_ = std::move(*session);
        granted_ = session_->home() / "Documents" / "Granted";
        const fs::path outside = session_->home() / "Documents" / "Outside";
        test_support::write_file(granted_ / "notes.txt", "We saw an okapi at dawn.\n");
        test_support::write_docx(granted_ / "letter.docx", "A letter about the okapi herd");
        test_support::write_pdf(granted_ / "page.pdf", "A page about the okapi herd");
        test_support::write_file(granted_ / "other.txt", "nothing to see\n");
        test_support::write_file(outside / "okapi secret.txt", "okapi\n");
        // Links that lead out of the granted folder, named so that the index finds them.
        fs::create_symlink(outside / "okapi secret.txt", granted_ / "okapi link.txt");
        fs::create_symlink(outside, granted_ / "okapi folder");
    }

    Json find_okapi() const { return find({granted_.string()}, "", "okapi", "").value(); }

    std::unique_ptr<test_support::PrivateSession> session_;
    fs::path granted_;
};

TEST_F(FindThroughTheIndex, WordsInsideTextWordAndPdfDocumentsAreFoundByTheIndexAndNothingOutside) {
    auto miner = test_support::FileMiner::start(*session_);
    ASSERT_TRUE(miner) << miner.error();
    const std::string by_the_index =
        "Found 3 for \"okapi\" under ~/Documents/Granted, by the computer's own index.";
    // Until the miner has crawled the folder and taken the documents' words out, the act looks through it.
    Json answer;
    test_support::eventually([&] { return (answer = find_okapi())["receipt"] == by_the_index; });
    EXPECT_EQ(answer["receipt"], by_the_index);
    EXPECT_EQ(names(answer), (Names{"letter.docx", "notes.txt", "page.pdf"}));
    for (const auto& item : answer["items"])
        EXPECT_EQ(item["matched"], "words");
}

TEST_F(FindThroughTheIndex, WithNoIndexOnTheBusTheFolderIsLookedThrough) {
    const Json answer = find_okapi();
    EXPECT_EQ(answer["receipt"],
              "Found 2 for \"okapi\" under ~/Documents/Granted, by the computer's own index, then by looking "
              "through 6 files.");
    // The Word document is zipped, and the PDF, uncompressed, reads as text.
    EXPECT_EQ(names(answer), (Names{"notes.txt", "page.pdf"}));
}

// An index that covers nothing, as where none runs: the act looks through the folders.
struct NoIndex final : ::mac::FileIndex {
    std::optional<Indexed> search(const fs::path&, std::string_view, By, std::size_t, base::Clock&,
                                  base::Instant) override {
        return std::nullopt;
    }
};

// Names found through the index exactly as a look through the folders finds them. The member's folders were
// written an hour ago; the miner crawls them once and hears of nothing after, as one that has not yet heard
// of a change: a file removed since it crawled, and one added, are there for a look alone.
class FindByNameThroughTheIndex : public testing::Test {
protected:
    void SetUp() override {
        auto session = test_support::PrivateSession::start();
        ASSERT_TRUE(session) << session.error();
        session_ = std::move(*session);
        documents_ = session_->home() / "Documents";
        for (const char* name : {"port-plan.txt", "report.pdf", "passport scan.png", "report_2024.pdf",
                                 "Q&A (draft) #2.txt", "README.md", "\u00dcn\u00efcode Na\u00efve.txt",
                                 "\u0130stanbul.txt", "sub/deeper/report-old.txt", ".hidden/port.txt"})
            test_support::write_file(documents_ / "Covered" / name, "");
        // A folder reached through a link, which a look does not enter, and a link that leads outside.
        fs::create_symlink("deeper", documents_ / "Covered" / "sub" / "linked");
        test_support::write_file(documents_ / "Outside" / "okapi.txt", "");
        fs::create_symlink(documents_ / "Outside" / "okapi.txt", documents_ / "Covered" / "okapi link.txt");
        // A checkout and a folder marked to be left out, both of which the miner passes over.
        for (const char* name : {"zebra-one.txt", "app/zebra-two.txt", "app/.git/HEAD"})
            test_support::write_file(documents_ / "Checkout" / name, "");
        for (const char* name : {"zebra-one.txt", "notes/zebra-three.txt", "notes/.trackerignore"})
            test_support::write_file(documents_ / "Marked" / name, "");
        for (const char* name : {"gone-report.txt", "kept-report.txt"})
            test_support::write_file(documents_ / "Stale" / name, "");
        test_support::write_file(documents_ / "Unseen" / "zebra-old.txt", "");
        // Names the miner's settings leave out of the index, beside names it holds.
        for (const char* name : {"draft.tmp", "budget.orig", "Report 2024.part", "Makefile", "sub/foo~",
                                 "tmp-notes.txt", "original.txt", "report.pdf", "make-notes.txt", "food.txt"})
            test_support::write_file(documents_ / "Ignored" / name, "");
        written_an_hour_ago(documents_);

        auto miner = test_support::FileMiner::start(*session_, false);
        ASSERT_TRUE(miner) << miner.error();
        miner_ = std::move(*miner);
        for (const char* folder : {"Covered", "Stale", "Unseen"})
            ASSERT_TRUE(test_support::eventually([&] {
                return through_the_index(folder, "t")["receipt"].get<std::string>().ends_with(kByTheIndex);
            })) << folder
                << " was not crawled";
        fs::remove(documents_ / "Stale" / "gone-report.txt");
        test_support::write_file(documents_ / "Unseen" / "zebra-new.txt", "");
    }

    static void written_an_hour_ago(const fs::path& folder) {
        const auto then = fs::file_time_type::clock::now() - 1h;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!entry.is_symlink()) fs::last_write_time(entry.path(), then);
        // A folder's own time last, as noting the others' changed none of it.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_directory() && !entry.is_symlink()) fs::last_write_time(entry.path(), then);
    }

    std::vector<std::string> granted() const {
        std::vector<std::string> folders;
        for (const char* folder : {"Covered", "Checkout", "Marked", "Stale", "Unseen", "Ignored"})
            folders.push_back((documents_ / folder).string());
        return folders;
    }
    Json through_the_index(const std::string& folder, const std::string& query) const {
        return find(granted(), (documents_ / folder).string(), query, "name").value();
    }
    Json looking_through(const std::string& folder, const std::string& query) const {
        ::mac::Installed<::mac::FileIndex> none{std::make_unique<NoIndex>()};
        return through_the_index(folder, query);
    }

    static constexpr std::string_view kByTheIndex = "by the computer's own index.";
    std::unique_ptr<test_support::PrivateSession> session_;
    std::unique_ptr<test_support::FileMiner> miner_;
    fs::path documents_;
};

TEST_F(FindByNameThroughTheIndex, AnswersWhatALookThroughTheFoldersAnswers) {
    const struct {
        const char* folder;
        std::string query;
        Names names;
        bool by_the_index;  // else after looking through the folder
    } cases[] = {
        // Wherever the query stands in a name, digits and punctuation as they are, letter case aside.
        {"Covered",
         "port",
         {"passport scan.png", "port-plan.txt", "report-old.txt", "report.pdf", "report_2024.pdf"},
         true},
        {"Covered", "2024", {"report_2024.pdf"}, true},
        {"Covered", "&A (D", {"Q&A (draft) #2.txt"}, true},
        {"Covered", "#2.", {"Q&A (draft) #2.txt"}, true},
        {"Covered", "readme", {"README.md"}, true},
        {"Covered", "\u00dcN\u00cf", {"\u00dcn\u00efcode Na\u00efve.txt"}, true},
        {"Covered", "na\u00efve", {"\u00dcn\u00efcode Na\u00efve.txt"}, true},
        // The capital I with a dot lowers to two characters: an "i" and a dot above it.
        {"Covered", "\u0130STANBUL", {"\u0130stanbul.txt"}, true},
        {"Covered", "stanbul", {"\u0130stanbul.txt"}, true},
        {"Covered", "istanbul", {}, false},
        {"Covered", "deeper", {"deeper/"}, true},
        // Found through a link alone: left out, as a look never goes through one; a link leading outside is
        // the guard's to refuse, and then the folder is looked through.
        {"Covered", "old", {"report-old.txt"}, true},
        {"Covered", "okapi", {}, false},
        {"Covered", "zebra", {}, false},
        // A checkout and a marked folder the miner passed over.
        {"Checkout", "zebra", {"zebra-one.txt", "zebra-two.txt"}, false},
        {"Marked", "zebra", {"zebra-one.txt", "zebra-three.txt"}, false},
        // A file the index still names though it is gone, and one it has not seen.
        {"Stale", "report", {"kept-report.txt"}, false},
        {"Stale", "gone", {}, false},
        {"Unseen", "zebra", {"zebra-new.txt", "zebra-old.txt"}, false},
    };
    for (const auto& c : cases) {
        const Json through = through_the_index(c.folder, c.query);
        const Json looked = looking_through(c.folder, c.query);
        EXPECT_EQ(names(through), c.names) << c.folder << " " << c.query << ": " << through.dump();
        EXPECT_EQ(sorted(through["items"]), sorted(looked["items"])) << c.folder << " " << c.query;
        const std::string receipt = through["receipt"];
        if (c.by_the_index)
            EXPECT_TRUE(receipt.ends_with(kByTheIndex)) << c.folder << " " << c.query << ": " << receipt;
        else
            EXPECT_EQ(receipt, looked["receipt"]) << c.folder << " " << c.query;
    }
}

// What the miner leaves out by name it never holds: where the index covers a folder, those files are looked
// at as a look through the folder finds them, and the receipt says so.
TEST_F(FindByNameThroughTheIndex, TheNamesTheMinerLeavesOutAreFoundByALookThroughTheirFolders) {
    const std::string then_looking =
        ", by the computer's own index, then by looking at 5 files it leaves out by name.";
    // Crawled once the index answers for the folder, rather than a look through it.
    ASSERT_TRUE(test_support::eventually([&] {
        return !through_the_index("Ignored", "notes")["receipt"].get<std::string>().contains(
            "looking through");
    })) << "Ignored was not crawled";
    const struct {
        std::string query;
        Names names;
    } cases[] = {
        {"tmp", {"draft.tmp", "tmp-notes.txt"}},
        {"orig", {"budget.orig", "original.txt"}},
        {"po", {"Report 2024.part", "report.pdf"}},
        {"make", {"Makefile", "make-notes.txt"}},
        {"foo", {"food.txt", "foo~"}},
    };
    for (const auto& c : cases) {
        const Json through = through_the_index("Ignored", c.query);
        EXPECT_EQ(names(through), c.names) << c.query << ": " << through.dump();
        EXPECT_EQ(sorted(through["items"]), sorted(looking_through("Ignored", c.query)["items"])) << c.query;
        EXPECT_EQ(through["receipt"],
                  "Found 2 for \"" + c.query + "\" under ~/Documents/Ignored" + then_looking)
            << c.query;
    }
}

}  // namespace
}  // namespace computer::files
