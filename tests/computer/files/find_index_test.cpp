// Finding through this computer's own index: Tracker's miner in a session of the test's own, over a granted
// folder in its Documents.
#include <gtest/gtest.h>

#include <algorithm>

#include "computer/files/find.hpp"
#include "support/file_miner.hpp"
#include "support/private_session.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Names = std::vector<std::string>;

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

    static Names names(const Json& answer) {
        Names found;
        for (const auto& item : answer["items"])
            found.push_back(item["name"]);
        std::ranges::sort(found);
        return found;
    }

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

}  // namespace
}  // namespace computer::files
