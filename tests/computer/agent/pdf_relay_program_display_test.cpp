// The `wenlox` program itself changing PDFs on a desktop with an accessibility bus (which tells it that no
// app holds them), with a relay in its media worker's place (support/media_relay.hpp): the PDF changed, or
// one whose pages are put in, swapped for a link to a file outside the grant while its opening is held, is
// never what is written; and an edit whose worker ends after the write leaves the file byte for byte and
// answers a failure.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "support/media_files.hpp"
#include "support/media_relay.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;

const std::string kGrantedWords = "The granted report of the spring term";
const std::string kSecretWords = "The private secret nobody granted";

class ProgramPdfRelayed : public testing::Test {
protected:
    test_support::RelayedProgram relayed_;
    const fs::path& home_ = relayed_.home();
    // Beside the granted home, never granted.
    const fs::path secret_ = test_support::write_file(home_.parent_path() / "private" / "secret.pdf",
                                                      test_support::pdf_of({{.lines = {kSecretWords}}}));
};

TEST_F(ProgramPdfRelayed, APdfSwappedForALinkWhileItsChangeIsHeldIsNeverWhatIsWritten) {
    const fs::path form =
        test_support::write_file(home_ / "form.pdf", test_support::pdf_of({{.lines = {kGrantedWords}}}));
    const std::string secret_bytes = test_support::read_file(secret_);
    ASSERT_TRUE(relayed_.start("change", "hold"));
    ASSERT_EQ(relayed_.answer("ComputerReadFile", {{"path", "~/form.pdf"}})["success"], true);
    const std::string call = relayed_.hand(
        "ComputerEditFile",
        {{"path", "~/form.pdf"}, {"edits", {{{"op", "rotate_page"}, {"at", "page 1"}, {"by", 90}}}}});
    ASSERT_TRUE(relayed_.logged("holding change"));
    test_support::swap_for_link(form, secret_);
    relayed_.open_gate();
    const Json edited = relayed_.result_of(call);
    EXPECT_EQ(test_support::read_file(secret_), secret_bytes);
    // Refused as changed meanwhile, the swap left as it is; or the granted file changed in its place: never
    // the secret's words written there.
    if (edited["success"] != true) {
        EXPECT_TRUE(fs::is_symlink(form)) << edited.dump();
        return;
    }
    EXPECT_FALSE(fs::is_symlink(form));
    const std::string words = test_support::pdf_words(form);
    EXPECT_NE(words.find(kGrantedWords), std::string::npos) << edited.dump();
    EXPECT_EQ(words.find(kSecretWords), std::string::npos) << edited.dump();
}

TEST_F(ProgramPdfRelayed, APdfPutInSwappedForALinkWhileItsOpeningIsHeldPutsInTheFileHeld) {
    const fs::path plan =
        test_support::write_file(home_ / "plan.pdf", test_support::pdf_of({{.lines = {"The plan itself"}}}));
    const fs::path extra =
        test_support::write_file(home_ / "extra.pdf", test_support::pdf_of({{.lines = {kGrantedWords}}}));
    ASSERT_TRUE(relayed_.start("source", "hold"));
    ASSERT_EQ(relayed_.answer("ComputerReadFile", {{"path", "~/plan.pdf"}})["success"], true);
    const std::string call =
        relayed_.hand("ComputerEditFile",
                      {{"path", "~/plan.pdf"},
                       {"edits", {{{"op", "insert_pages"}, {"after", "page 1"}, {"from", "~/extra.pdf"}}}}});
    ASSERT_TRUE(relayed_.logged("holding source"));
    test_support::swap_for_link(extra, secret_);
    relayed_.open_gate();
    const Json edited = relayed_.result_of(call);
    EXPECT_EQ(edited["success"], true) << edited.dump();
    const std::string words = test_support::pdf_words(plan);
    EXPECT_NE(words.find(kGrantedWords), std::string::npos) << words;
    EXPECT_EQ(words.find(kSecretWords), std::string::npos) << words;
}

TEST_F(ProgramPdfRelayed, AnEditWhoseWorkerEndsAfterTheWriteLeavesTheFileAndFails) {
    const fs::path form = test_support::write_file(home_ / "form.pdf",
                                                   test_support::pdf_of({{.lines = {kGrantedWords}}}, true));
    const std::string before = test_support::read_file(form);
    ASSERT_TRUE(relayed_.start("write", "end-after"));
    ASSERT_EQ(relayed_.answer("ComputerReadFile", {{"path", "~/form.pdf"}})["success"], true);
    const Json edited =
        relayed_.answer("ComputerEditFile",
                        {{"path", "~/form.pdf"}, {"anchor", {{"at", "field:Name"}}}, {"new_string", "Bea"}});
    EXPECT_TRUE(relayed_.logged("ended after write"));
    EXPECT_EQ(edited["success"], false) << edited.dump();
    EXPECT_EQ(edited["receipt"], "The app did not answer in time.") << edited.dump();
    EXPECT_EQ(test_support::read_file(form), before);
}

}  // namespace
