#include "computer/native.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "computer/native/steps.hpp"
#include "computer/scripts/native.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace computer::native {
namespace {

namespace fs = std::filesystem;
using base::Json;

const std::string kPagesNote =
    "Each element is labelled with its address ([p12] is a paragraph). Change the Pages document IN PLACE "
    "with "
    "ComputerEditFile(path, anchor={'at': <address>}, old_string?, new_string) \u2014 or several changes as "
    "edits=[\u2026] in one write. Pages makes the change itself, so the file's look stays as it is. "
    "anchor={'after': 'p12'} with new_string adds a paragraph after it. To see how a page looks, "
    "ComputerSee(path, slide=<page>).";
const std::string kKeynoteNote =
    "Each element is labelled with its address ([s3/2] is slide 3, text box 2; s3/notes its notes; [s3/t1] "
    "its "
    "first table, whose cell is s3/t1!B2). Change the Keynote deck IN PLACE with ComputerEditFile(path, "
    "anchor={'at': <address>}, old_string?, new_string) \u2014 or several changes as edits=[\u2026] in one "
    "write. Keynote makes the change itself, so the file's look stays as it is. Its slides change too: "
    "anchor={'after': 's2'} with new_string 'Title\\n\\nline\\nline' adds a slide after slide 2 ('s0' is the "
    "front); new_string='' at a slide ('s3') removes it; edits=[{'op': 'move_slide', 'at': 's4', 'to': 2}] "
    "moves one. Several steps go in one `edits`; each 'at' is the slide's number as you read it. To see how "
    "a "
    "slide looks, ComputerSee(path, slide).";
const std::string kNumbersNote =
    "Each element is labelled with its address (a cell is Sheet 1/Table 1!B7 \u2014 the sheet, its table, "
    "then "
    "the column letter and row number). Change the Numbers file IN PLACE with ComputerEditFile(path, "
    "anchor={'at': <address>}, old_string?, new_string) \u2014 or several changes as edits=[\u2026] in one "
    "write. Numbers makes the change itself, so the file's look stays as it is. A value that starts with = "
    "is "
    "a formula.";

// A member's home with a granted Documents folder holding a Pages document; `osascript` is the stand-in.
class Native : public testing::Test, protected test_support::GrantedHome {
protected:
    Native() : GrantedHome({""}) {
        fs::create_directories(home_ / "Documents");
        plan_ = test_support::write_file(home_ / "Documents" / "Plan.pages", "saved bytes");
    }

    // The script prints `out` (and exits with `exit`, saying `err`); with `write`, the run leaves the
    // document holding those bytes, as the app's save would.
    void says(std::string out, int exit = 0, std::string err = "", std::string write = "") {
        stand_in_.answer({{.exit = exit,
                           .out = std::move(out),
                           .err = std::move(err),
                           .write = write.empty() ? "" : "7",
                           .file = std::move(write)}});
    }

    std::expected<Json, std::string> reads(std::string_view path = "~/Documents/Plan.pages") {
        return read(computer_, computer_.snapshot().folders, path);
    }
    std::expected<Json, std::string> edits(const Json& arguments,
                                           std::string_view path = "~/Documents/Plan.pages") {
        return edit(computer_, computer_.snapshot().folders, path, arguments);
    }
    // A read the script answers with one paragraph, so that the agent knows the file as it is.
    void read_first() {
        says(R"({"paragraphs":["Hello"],"unsaved":false})");
        ASSERT_TRUE(reads());
    }
    std::optional<std::string> known() const { return computer_.read().find(plan_.string()); }

    fs::path plan_;
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    test_support::StandIn stand_in_{{"osascript"}};
};

TEST_F(Native, TheProgramCarriesTheScriptAsTheRepositoryHoldsIt) {
    const fs::path folder = fs::path{WENLOX_SOURCE} / "src/computer/scripts";
    EXPECT_EQ(scripts::native,
              test_support::read_file(folder / "shared.js") + test_support::read_file(folder / "native.js"));
}

TEST_F(Native, TheScriptRunsWithItsFiveArgumentsAndQuitsOnlyAnAppItStarted) {
    says(R"({"paragraphs":["Hello"],"unsaved":false})");
    ASSERT_TRUE(reads());
    workspace_->apps = {::mac::RunningApp{
        .bundle = fs::path{"/Applications/Pages.app"}, .shown = "Pages", .pid = 3, .regular = true}};
    ASSERT_TRUE(reads());
    ASSERT_TRUE(edits({{"anchor", {{"at", "p1"}}}, {"old_string", "Hello"}, {"new_string", "Hi \"there\""}}));

    const std::string script{scripts::native};
    const std::vector<std::vector<std::string>> calls = {
        {"-l", "JavaScript", "-e", script, "read", "Pages", plan_.string(), "", "quit"},
        {"-l", "JavaScript", "-e", script, "read", "Pages", plan_.string(), "", ""},
        {"-l", "JavaScript", "-e", script, "edit", "Pages", plan_.string(),
         R"([{"op":"para","at":1,"old":"Hello","new":"Hi \"there\""}])", ""},
    };
    EXPECT_EQ(stand_in_.calls(), calls);
}

TEST_F(Native, AReadGivesTheAddressedTextTheNoteAndTheWitness) {
    test_support::write_file(home_ / "Documents" / "Deck.key", "deck");
    test_support::write_file(home_ / "Documents" / "Sums.numbers", "sums");
    const struct {
        std::string name, said;
        Json content;
    } cases[] = {
        {"Plan.pages", R"({"paragraphs":["One","","Three"],"unsaved":false})", "[p1] One\n\n[p3] Three"},
        {"Deck.key",
         R"({"slides":[{"skipped":false,"items":["Hi"],"notes":"","tables":[],"pictures":0}],"unsaved":false})",
         "## Slide 1\n\n[s1/1] Hi"},
        {"Sums.numbers",
         R"({"sheets":[{"name":"S","tables":[{"name":"T","rows":1,"cols":1,"values":[3.0],"formulas":[""]}]}]})",
         "## S / T\n\n|  | A |\n|---|---|\n| 1 | 3 |"},
        // Every paragraph blank: nothing to show, and nothing cut.
        {"Plan.pages", R"({"paragraphs":["", " "],"unsaved":false})", ""},
    };
    const std::map<std::string, std::pair<std::string, std::string>> app_and_note = {
        {"Plan.pages", {"Pages", kPagesNote}},
        {"Deck.key", {"Keynote", kKeynoteNote}},
        {"Sums.numbers", {"Numbers", kNumbersNote}}};
    for (const auto& c : cases) {
        says(c.said);
        const fs::path file = home_ / "Documents" / c.name;
        const Json state = acts::file_state(file);
        const auto [app, note] = app_and_note.at(c.name);
        const Json expected = {{"success", true},
                               {"receipt", "Read " + c.name + ", in " + app + "."},
                               {"content", c.content},
                               {"note", note},
                               {"witness", Json::array({acts::seen(file, state, nullptr)})}};
        EXPECT_EQ(reads("~/Documents/" + c.name), expected) << c.name;
        EXPECT_EQ(acts::freshness(computer_, file, state), acts::Freshness::known) << c.name;
    }
}

TEST_F(Native, ALongTextIsCutAtSixtyThousandCharactersAndAnUnsavedOneSaysSo) {
    // "[p1] " and 59,994 letters, then a four-byte character as the 60,000th: it stays whole.
    const std::string face = "\xF0\x9F\x98\x80";
    const std::string words = std::string(59'994, 'a') + face + std::string(10'000, 'b');
    says(R"({"paragraphs":[")" + words + R"("],"unsaved":true})");
    const auto answer = reads();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["content"], "[p1] " + std::string(59'994, 'a') + face);
    EXPECT_EQ((*answer)["truncated"], true);
    EXPECT_EQ((*answer)["message"],
              "Showing the first 60000 of 70000 characters. This is a PORTION of the file, not all of it.");
    EXPECT_EQ(
        (*answer)["unsaved"],
        "Plan.pages is open in Pages with changes they have not saved: this is the document as it stands "
        "there, and it cannot be changed until they save or close it.");
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "content", "note", "truncated", "message",
                                              "unsaved", "witness"}));
}

TEST_F(Native, AReadThatFailsAnswersWhyAndRecordsNothing) {
    fs::create_directories(home_ / "Documents" / "Package.pages");
    test_support::write_file(home_ / "Documents" / "notes.txt", "words");
    const struct {
        std::string path, out;
        int exit;
        std::string err, refusal;
        bool ran;
    } cases[] = {
        {"Plan.pages", "Pages is busy", 0, "", "Pages did not answer in a way wenlox could read.", true},
        {"Plan.pages", "[1]", 0, "", "Pages did not answer in a way wenlox could read.", true},
        {"Plan.pages", "", 1, "  execution error: Pages got an error. (-1708)\n",
         "execution error: Pages got an error. (-1708)", true},
        {"Plan.pages", R"({"refused":"This is a page-layout document: its words are in boxes, not a body."})",
         0, "", "This is a page-layout document: its words are in boxes, not a body.", true},
        {"Plan.pages", R"({"failed":"AppleEvent timed out."})", 0, "",
         "Pages could not read Plan.pages (AppleEvent timed out.).", true},
        {"Package.pages", "{}", 0, "",
         "Package.pages is a folder of files, not one file \u2014 it is read in Pages.", false},
        {"Gone.pages", "{}", 0, "", "~/Documents/Gone.pages does not exist.", false},
        {"notes.txt", "{}", 0, "", "No app here reads notes.txt this way.", false},
    };
    for (const auto& c : cases) {
        says(c.out, c.exit, c.err);
        const std::size_t before = stand_in_.calls().size();
        EXPECT_EQ(reads("~/Documents/" + c.path), std::unexpected(c.refusal)) << c.out;
        EXPECT_EQ(stand_in_.calls().size(), before + (c.ran ? 1 : 0)) << c.out;
        EXPECT_EQ(computer_.read().find((home_ / "Documents" / c.path).string()), std::nullopt) << c.out;
    }

    // An app the member keeps out is refused before anything runs.
    computer_.update([](Config& config) { config.never_apps = {"Pages"}; });
    const std::size_t before = stand_in_.calls().size();
    EXPECT_EQ(reads(), std::unexpected(*apps::ensure_app(computer_, "Pages")));
    EXPECT_EQ(edits({{"anchor", {{"at", "p1"}}}, {"new_string", "x"}}),
              std::unexpected(*apps::ensure_app(computer_, "Pages")));
    EXPECT_EQ(stand_in_.calls().size(), before);
}

TEST_F(Native, AnEditNeedsAReadOfTheFileAsItIsNow) {
    const Json change = {{"anchor", {{"at", "p1"}}}, {"new_string", "Hi"}};
    const std::string never_read =
        "\x1funread\x1fNothing was changed: you have not read Plan.pages. Read it first \u2014 the read "
        "gives the "
        "addresses a change is made at.";
    const std::string changed_since =
        "\x1funread\x1fNothing was changed: Plan.pages has changed since you last read it \u2014 it was "
        "edited "
        "outside wenlox. Read it again, then make the change.";
    EXPECT_EQ(edits(change), std::unexpected(never_read));

    read_first();
    test_support::write_file(plan_, "the member saved it meanwhile");
    EXPECT_EQ(edits(change), std::unexpected(changed_since));
    const std::size_t runs = stand_in_.calls().size();

    read_first();
    const Json before = acts::file_state(plan_);
    says(R"({"applied":["Changed p1.",7,"Added a paragraph after p1."]})", 0, "", "as the app saved it");
    const auto answer = edits(change);
    const Json after = acts::file_state(plan_);
    const Json expected = {
        {"success", true},
        {"receipt",
         "Changed Plan.pages on their computer, in Pages. Changed p1. Added a paragraph after p1."},
        {"record", {{"act", "edited"}, {"subject", "Plan.pages"}, {"changed", true}}},
        {"witness", Json::array({acts::seen(plan_, before, after)})}};
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(stand_in_.calls().size(), runs + 2);

    // The agent has seen what it wrote: the next edit needs no read.
    says(R"({"applied":[]})");
    EXPECT_EQ(edits(change).value()["receipt"], "Changed Plan.pages on their computer, in Pages.");
}

TEST_F(Native, ARefusedEditChangesNeitherTheFileNorTheReadMap) {
    read_first();
    const auto known_before = known();
    const std::string bytes_before = test_support::read_file(plan_);
    const struct {
        std::string out;
        std::string refusal;
    } cases[] = {
        {R"({"refused":"unsaved"})",
         "\x1f"
         "busy\x1fNothing was changed: Plan.pages is open in Pages with changes they have not saved, and "
         "saving "
         "yours would save theirs with it. Ask them to save it or close it, then make the change."},
        {R"({"refused":"There is no paragraph 9 \u2014 the document has 1. Nothing was changed."})",
         "There is no paragraph 9 \u2014 the document has 1. Nothing was changed."},
        {R"({"failed":"Pages got an error: AppleEvent handler failed."})",
         "Nothing was changed: Pages could not make the change (Pages got an error: AppleEvent handler "
         "failed.)."},
        {"not JSON", "Pages did not answer in a way wenlox could read."},
    };
    for (const auto& c : cases) {
        says(c.out);
        EXPECT_EQ(edits({{"anchor", {{"at", "p9"}}}, {"new_string", "x"}}), std::unexpected(c.refusal))
            << c.out;
        EXPECT_EQ(known(), known_before) << c.out;
        EXPECT_EQ(test_support::read_file(plan_), bytes_before) << c.out;
    }

    // A step the rules refuse runs nothing: the second of three.
    const std::size_t runs = stand_in_.calls().size();
    EXPECT_EQ(edits({{"edits",
                      {{{"at", "p1"}, {"new_string", "x"}},
                       {{"at", "s1/2"}, {"new_string", "y"}},
                       {{"at", "p2"}, {"new_string", "z"}}}}}),
              std::unexpected(std::string{kNameTheParagraph}));
    EXPECT_EQ(stand_in_.calls().size(), runs);
    EXPECT_EQ(known(), known_before);

    fs::create_directories(home_ / "Documents" / "Package.pages");
    EXPECT_EQ(
        edits({{"anchor", {{"at", "p1"}}}, {"new_string", "x"}}, "~/Documents/Package.pages"),
        std::unexpected("Package.pages is a folder of files, not one file \u2014 it is changed in Pages."));
    test_support::write_file(home_ / "Documents" / "notes.txt", "words");
    EXPECT_EQ(edits({{"anchor", {{"at", "p1"}}}, {"new_string", "x"}}, "~/Documents/notes.txt"),
              std::unexpected("No app here changes notes.txt this way."));
    EXPECT_EQ(stand_in_.calls().size(), runs);
}

TEST_F(Native, ADocumentTooLargeToHashIsNeverKnownAsRead) {
    // A sparse file one byte past what is hashed: its state has no digest.
    fs::resize_file(plan_, acts::kMostHashed + 1);
    ASSERT_TRUE(acts::file_state(plan_)["sha256"].is_null());
    says(R"({"paragraphs":["Big"],"unsaved":false})");
    ASSERT_TRUE(reads());
    EXPECT_EQ(known(), std::nullopt);
    const std::size_t runs = stand_in_.calls().size();
    EXPECT_EQ(
        edits({{"anchor", {{"at", "p1"}}}, {"new_string", "x"}}),
        std::unexpected("\x1funread\x1fNothing was changed: you have not read Plan.pages. Read it first "
                        "\u2014 the read gives the addresses a change is made at."));
    EXPECT_EQ(stand_in_.calls().size(), runs);
}

TEST_F(Native, AReadAtAnAcceptedPathIsNeitherRecordedNorWitnessed) {
    says(R"({"paragraphs":["Kept"],"unsaved":false})");
    const auto answer = read_at(computer_, plan_);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["content"], "[p1] Kept");
    EXPECT_FALSE(answer->contains("witness"));
    EXPECT_EQ(known(), std::nullopt);
}

TEST_F(Native, TheDispatcherSendsTheDocumentActsHere) {
    says(R"({"paragraphs":["Hello"],"unsaved":false})");
    const Json read_answer =
        agent::perform(computer_, {{"name", "ComputerReadFile"}, {"arguments", {{"path", plan_.string()}}}});
    EXPECT_EQ(read_answer["receipt"], "Read Plan.pages, in Pages.");
    EXPECT_EQ(read_answer["witness"].size(), 1u);

    says(R"({"applied":["Changed p1."]})");
    const Json edit_answer = agent::perform(
        computer_,
        {{"name", "ComputerEditFile"},
         {"arguments", {{"path", plan_.string()}, {"anchor", {{"at", "p1"}}}, {"new_string", "x"}}}});
    EXPECT_EQ(edit_answer["receipt"], "Changed Plan.pages on their computer, in Pages. Changed p1.");
    EXPECT_EQ(edit_answer["record"]["act"], "edited");
}

// This build has no osascript: a read, and an edit of a file read before, cannot reach the app.
class NativeHere : public testing::Test, protected test_support::GrantedHome {
protected:
    NativeHere() : GrantedHome({""}) {}
};

TEST_F(NativeHere, WithoutTheScriptRunnerNothingReachesTheApp) {
    const fs::path plan = test_support::write_file(home_ / "Plan.pages", "bytes");
    {
        test_support::StandIn stand_in{{"osascript"}};
        stand_in.answer({{.out = R"({"paragraphs":[],"unsaved":false})"}});
        ASSERT_TRUE(read(computer_, {home_.string()}, "~/Plan.pages"));
    }
    const auto read_here = read(computer_, {home_.string()}, "~/Plan.pages");
    ASSERT_FALSE(read_here);
    EXPECT_TRUE(read_here.error().starts_with("Could not reach the app: ")) << read_here.error();
    const auto edit_here =
        edit(computer_, {home_.string()}, "~/Plan.pages", {{"anchor", {{"at", "p1"}}}, {"new_string", "x"}});
    ASSERT_FALSE(edit_here);
    EXPECT_TRUE(edit_here.error().starts_with("Could not reach the app: ")) << edit_here.error();
}

}  // namespace
}  // namespace computer::native
