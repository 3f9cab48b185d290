#include "computer/versions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/read.hpp"
#include "computer/files/write.hpp"
#include "computer/versions/mac.hpp"
#include "support/fake_versions.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::versions {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::FakeVersions;

// The Mac's words for the versions it keeps, and this computer's, which keeps none; the tests read this
// build's.
TEST(VersionWords, TheMacsWordsStandBesideThisComputers) {
    EXPECT_EQ(
        kNoVersions,
        (base::Worded{.on_mac = "{} has no earlier version on their computer: macOS keeps them for a file an "
                                "app saves by itself (Keynote, Pages, Numbers, TextEdit, Preview), and Time "
                                "Machine is not reached.",
                      .on_linux = "{} has no earlier version on their computer: this computer keeps no "
                                  "earlier versions of files."}));
}

constexpr std::int64_t k10 = 1'714'557'600;  // 2024-05-01T10:00:00Z
constexpr std::int64_t k11 = 1'714'561'200;
constexpr std::int64_t k12 = 1'714'564'800;

const std::string kHistoryNoteText =
    "Read it with part set to a version's id for what it said then; Restore it with that part to make it the "
    "file again \u2014 what it is now is kept as a version first.";

// A member's granted Documents folder and a version store that keeps versions as files beside it.
class FileVersions : public testing::Test, protected test_support::GrantedHome {
protected:
    FileVersions() : GrantedHome({"Documents"}) {}

    fs::path file(std::string_view name, std::string_view bytes) const {
        return test_support::write_file(home_ / "Documents" / name, bytes);
    }
    const std::vector<std::string>& folders() const { return granted_; }
    Json act(std::string_view name, Json arguments) {
        return agent::perform(computer_, Json{{"name", name}, {"arguments", std::move(arguments)}});
    }

    test_support::Faked<::mac::Versions, FakeVersions> store_{home_ / "store"};
};

TEST_F(FileVersions, TheHistoryListsNewestFirstWithAReceiptForEachCount) {
    const fs::path none = file("none.txt", "a");
    const fs::path one = file("one.txt", "a");
    const fs::path three = file("three.txt", "a");
    store_->add(one, "only", "x", k10, "Studio Mac");
    // Added out of order; the two at 12:00 keep the order the store gives them. A computer name of white
    // space only is no name; a version without a date is from the start of 1970.
    store_->add(three, "ten", "x", k10, "  ");
    store_->add(three, "twelve-a", "x", k12);
    store_->add(three, "eleven", "x", k11, "Studio Mac");
    store_->add(three, "twelve-b", "x", k12);
    store_->add(three, "undated", "x", std::nullopt);
    store_->add_stored(three, home_ / "store" / "", k12);  // no id: never listed

    const struct {
        fs::path file;
        Json answer;
    } cases[] = {
        {none,
         {{"success", true},
          {"receipt",
           "none.txt has no earlier version on their computer: this computer keeps no earlier versions of "
           "files."},
          {"versions", Json::array()}}},
        {one,
         {{"success", true},
          {"receipt", "one.txt has 1 earlier version on their computer."},
          {"versions", {{{"id", "only"}, {"saved", "2024-05-01T10:00:00Z"}, {"by", "Studio Mac"}}}},
          {"note", kHistoryNoteText}}},
        {three,
         {{"success", true},
          {"receipt", "three.txt has 5 earlier versions on their computer, newest first."},
          {"versions",
           {{{"id", "twelve-a"}, {"saved", "2024-05-01T12:00:00Z"}},
            {{"id", "twelve-b"}, {"saved", "2024-05-01T12:00:00Z"}},
            {{"id", "eleven"}, {"saved", "2024-05-01T11:00:00Z"}, {"by", "Studio Mac"}},
            {{"id", "ten"}, {"saved", "2024-05-01T10:00:00Z"}},
            {{"id", "undated"}, {"saved", "1970-01-01T00:00:00Z"}}}},
          {"note", kHistoryNoteText}}},
    };
    for (const auto& c : cases) {
        const auto listed = history(folders(), "~/Documents/" + c.file.filename().string());
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_EQ(listed->dump(), c.answer.dump());
    }
    // Through the dispatcher: neither read nor witnessed.
    const Json answer = act("ComputerReadFile", {{"path", "~/Documents/one.txt"}, {"part", " history "}});
    EXPECT_EQ(answer["versions"][0]["id"], "only");
    EXPECT_FALSE(answer.contains("witness"));
    EXPECT_FALSE(answer.contains("record"));
    EXPECT_FALSE(computer_.read().find(one.string()));
}

TEST_F(FileVersions, IdsAreFoundWithoutRegardToAsciiCase) {
    const fs::path notes = file("notes.txt", "now");
    store_->add(notes, "V-Abc", "then", k10);
    store_->add(notes, "\xC3\x89t\xC3\xA9", "summer", k11);  // Été

    for (const std::string_view asked : {"V-Abc", "v-abc", "  V-ABC\n"}) {
        const auto found = find(notes, asked);
        ASSERT_TRUE(found) << asked;
        EXPECT_EQ(found->id, "V-Abc");
        EXPECT_EQ(found->saved, "2024-05-01T10:00:00Z");
        EXPECT_EQ(test_support::read_file(found->path), "then");
    }
    // Only ASCII letters are folded.
    EXPECT_TRUE(find(notes, "\xC3\x89T\xC3\xA9"));
    EXPECT_EQ(find(notes, " \xC3\xA9t\xC3\xA9 ").error(),
              "Nothing was read: notes.txt has no earlier version \xC3\xA9t\xC3\xA9 on their computer \u2014 "
              "Read it with part history for the ids it has.");
}

TEST_F(FileVersions, ARestoreKeepsTheFileAsItIsThenPutsTheVersionBack) {
    const fs::path notes = file("notes.txt", "now");
    store_->add(notes, "v1", "then", k10);
    ASSERT_TRUE(files::read_file(computer_, folders(), "~/Documents/notes.txt"));
    const auto known = computer_.read().find(notes.string());
    const Json before = acts::file_state(notes);

    const Json answer = act("ComputerRestore", {{"path", "~/Documents/notes.txt"}, {"part", "V1"}});

    EXPECT_EQ(test_support::read_file(notes), "then");
    ASSERT_EQ(store_->kept[notes].size(), 2u);
    EXPECT_EQ(test_support::read_file(store_->kept[notes][1].stored), "now");
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(
        answer["receipt"],
        "notes.txt on their computer is again as it was saved 2024-05-01T10:00:00Z. What it was a moment "
        "ago is kept as version kept-1: Restore that to bring it back.");
    EXPECT_EQ(answer["record"], (Json{{"act", "restored"}, {"subject", "notes.txt"}, {"changed", true}}));
    ASSERT_EQ(answer["witness"].size(), 1u);
    EXPECT_EQ(answer["witness"][0]["path"], "~/Documents/notes.txt");
    EXPECT_EQ(answer["witness"][0]["before"], before);
    EXPECT_EQ(answer["witness"][0]["after"], acts::file_state(notes));

    // The read map still holds what was read before, so the file put back must be read again to be changed.
    EXPECT_EQ(computer_.read().find(notes.string()), known);
    const auto write = files::write_file(computer_, folders(), "~/Documents/notes.txt", "mine");
    EXPECT_FALSE(write.has_value() && (*write)["success"] == true);
    EXPECT_EQ(test_support::read_file(notes), "then");
}

TEST_F(FileVersions, ARestoreThatCannotFinishSaysWhatItLeft) {
    const fs::path notes = file("notes.txt", "now");
    store_->add(notes, "v1", "then", k10);
    const std::string path = "~/Documents/notes.txt";

    // No such version: nothing asked of the store.
    EXPECT_EQ(
        restore(computer_, folders(), path, "v9").error(),
        "Nothing was restored: notes.txt has no earlier version v9 on their computer \u2014 Read it with "
        "part history for the ids it has.");

    // The file cannot be kept first: nothing changes.
    store_->keep_refuses = "The disk is full.";
    EXPECT_EQ(
        restore(computer_, folders(), path, "v1").error(),
        "Nothing was restored: macOS would not keep notes.txt as it is now as a version first (The disk "
        "is full.).");
    store_->keep_refuses = "";
    EXPECT_EQ(
        restore(computer_, folders(), path, "v1").error(),
        "Nothing was restored: macOS would not keep notes.txt as it is now as a version first (no reason "
        "given).");
    EXPECT_EQ(store_->kept[notes].size(), 1u);
    EXPECT_EQ(test_support::read_file(notes), "now");

    // Kept, but not put back: the text names the version the file was kept as.
    store_->keep_refuses.reset();
    store_->replace_refuses = "The file is locked.";
    EXPECT_EQ(
        restore(computer_, folders(), path, "v1").error(),
        "Nothing was restored: macOS would not make notes.txt its version of 2024-05-01T10:00:00Z again "
        "(The file is locked.). What it is now is kept as version kept-1.");
    EXPECT_EQ(test_support::read_file(notes), "now");

    // The version went while the file was kept.
    store_->replace_refuses.reset();
    store_->forget_on_keep = true;
    EXPECT_EQ(
        restore(computer_, folders(), path, "v1").error(),
        "Nothing was restored: macOS would not make notes.txt its version of 2024-05-01T10:00:00Z again "
        "(it is no longer kept). What it is now is kept as version kept-2.");
    EXPECT_EQ(test_support::read_file(notes), "now");
}

TEST_F(FileVersions, ADocumentItsAppHoldsUnsavedIsNotRestoredUnderIt) {
    const fs::path deck = file("plan.pages", "now");
    const fs::path notes = file("notes.txt", "now");
    store_->add(deck, "v1", "then", k10);
    store_->add(notes, "v1", "then", k10);
    std::vector<std::string> asked;
    base::Replaced unsaved{open_there,
                           [&](Computer&, const apps::DocApp& app, const fs::path& path,
                               std::string_view name) -> std::optional<std::string> {
                               asked.push_back(std::string(app.name) + " " + path.filename().string());
                               return acts::why("busy", std::string("Nothing was changed: ") +
                                                            std::string(name) +
                                                            " has changes in Pages they have not saved.");
                           }};

    const Json refused = act("ComputerRestore", {{"path", "~/Documents/plan.pages"}, {"part", "v1"}});
    EXPECT_EQ(refused["receipt"],
              "Nothing was restored: plan.pages has changes in Pages they have not saved.");
    EXPECT_EQ(refused["record"]["reason"], "busy");
    EXPECT_EQ(test_support::read_file(deck), "now");
    EXPECT_EQ(store_->kept[deck].size(), 1u);

    // A kind no document app owns is not asked about.
    EXPECT_EQ(act("ComputerRestore", {{"path", "~/Documents/notes.txt"}, {"part", "v1"}})["success"], true);
    EXPECT_EQ(asked, std::vector<std::string>{"Pages plan.pages"});
}

TEST(FileVersionsHere, ThisBuildKeepsNoVersions) {
    test_support::TempDir dir;
    const fs::path notes = test_support::write_file(dir.path() / "notes.txt", "now");
    EXPECT_TRUE(mac::versions(notes).empty());
    EXPECT_TRUE(mac::versions("").empty());
    const auto kept = mac::keep(notes);
    ASSERT_FALSE(kept);
    EXPECT_FALSE(kept.error().empty());
    EXPECT_EQ(mac::replace(notes, Version{.id = "v1"}).error(), "it is no longer kept");
}

}  // namespace
}  // namespace computer::versions
