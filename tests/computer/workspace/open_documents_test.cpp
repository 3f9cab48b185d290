// Saving and reloading documents open in their apps: Pages runs in a fake workspace, the stand-in `osascript`
// answers the document script, the test build of the finder tool counts its signals, and the wait for a new
// version reads a manual clock.
#include "computer/workspace/open_documents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/apps/barred.hpp"
#include "computer/core/computer.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/finder_place.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"
#include "support/ticker.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::Answer;

// Opens again as the test says, and remembers what it was asked.
struct FakeReloads final : Reloads {
    std::vector<std::pair<std::string, fs::path>> asked;
    std::optional<std::string> fails;
    std::expected<void, std::string> opens(std::string_view app, const fs::path& path) override {
        asked.emplace_back(std::string(app), path);
        if (fails) return std::unexpected(*fails);
        return {};
    }
};

class OpenDocuments : public testing::Test, protected test_support::GrantedHome {
protected:
    OpenDocuments() : GrantedHome({""}) {
        workspace->apps = {::mac::RunningApp{
            .bundle = fs::path{"/Applications/Pages.app"}, .shown = "Pages", .pid = 3, .regular = true}};
    }

    // The document's state as the script tells it, first when asked and then when asked to close it.
    void states(std::string first, std::string then = "clean") {
        stand_in.answer({{.when = {"state"}, .out = std::move(first)}, {.out = std::move(then)}});
    }
    // The last argument of every call: what the script was asked to do.
    std::vector<std::string> asked() const {
        std::vector<std::string> fins;
        for (const auto& call : stand_in.calls())
            fins.push_back(call.back());
        return fins;
    }
    std::optional<std::string> known() const { return computer_.read().find(plan.string()); }
    std::string on_disk() const { return base::sha256_hex(test_support::read_file(plan)); }

    std::expected<Json, std::string> reload(std::string_view bytes, std::string_view in_workspace = "") {
        return reload_open(computer_, computer_.snapshot().folders, plan.string(), bytes, in_workspace,
                           reloads, test_support::test_build("wenlox-finder"), clock);
    }

    fs::path plan = test_support::write_file(home_ / "Plan.pages", "before");
    test_support::FinderPlace place;
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::StandIn stand_in{{"osascript", "open"}};
    test_support::OpenProgram opener_;
    FakeReloads reloads;
    base::ManualClock clock;
};

TEST_F(OpenDocuments, SavingAnUnsavedDocumentWitnessesItAndKnowsTheSavedVersion) {
    // The app's Save leaves the file holding what the member sees.
    stand_in.answer({{.out = "saved", .write = "3", .file = "after"}});
    const auto answer = save_open(computer_, computer_.snapshot().folders, plan.string());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["receipt"], "Saved Plan.pages in Pages, by its own Save.");
    EXPECT_EQ((*answer)["record"], acts::record("saved", "Plan.pages", true));
    const Json& witness = (*answer)["witness"];
    ASSERT_EQ(witness.size(), 1u);
    EXPECT_NE(witness[0]["before"]["sha256"], witness[0]["after"]["sha256"]);
    EXPECT_EQ(witness[0]["after"]["sha256"], base::sha256_hex("after"));
    // A later write is measured against the saved version.
    EXPECT_EQ(acts::freshness(computer_, plan, acts::file_state(plan)), acts::Freshness::known);
    EXPECT_EQ(asked(), std::vector<std::string>{"save"});
}

TEST_F(OpenDocuments, SavingAsksOnlyTheAppThatOwnsAnOpenDocument) {
    stand_in.answer({{.out = "clean"}});
    const auto clean = save_open(computer_, computer_.snapshot().folders, plan.string());
    ASSERT_TRUE(clean);
    EXPECT_EQ(*clean, acts::ok("Plan.pages had nothing unsaved in Pages, so nothing was saved.",
                               acts::record("saved", "Plan.pages", false)));
    EXPECT_FALSE(known());

    stand_in.answer({{.out = "no"}});
    EXPECT_EQ(save_open(computer_, computer_.snapshot().folders, plan.string()),
              std::unexpected(acts::why("no_means", "Nothing was saved: Plan.pages is not open in Pages.")));

    const auto calls = stand_in.calls().size();
    const fs::path notes = test_support::write_file(home_ / "notes.txt", "x");
    EXPECT_EQ(save_open(computer_, computer_.snapshot().folders, notes.string()),
              std::unexpected(acts::why(
                  "no_means", "Nothing was saved: notes.txt is not a file an app wenlox knows saves.")));
    EXPECT_EQ(stand_in.calls().size(), calls);

    // Through the dispatcher, the reason goes into the record.
    const Json act = {{"name", "ComputerSave"}, {"arguments", {{"path", notes.string()}}}};
    EXPECT_EQ(agent::perform(computer_, act)["record"]["reason"], "no_means");
}

TEST_F(OpenDocuments, AReloadWaitsOnlyForAVersionThatIsNotThereYet) {
    // No version asked for: closed and opened again at once.
    const auto begun = clock.now();
    states("clean");
    const auto shown = reload("", "w1");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(
        *shown,
        acts::ok("Plan.pages is shown again in Pages as it now is: closed with nothing unsaved and opened "
                 "again behind what they are doing.",
                 acts::record("reloaded", "Plan.pages", true)));
    EXPECT_EQ(asked(), (std::vector<std::string>{"state", "close"}));
    EXPECT_EQ(reloads.asked, (std::vector<std::pair<std::string, fs::path>>{{"Pages", plan}}));
    EXPECT_EQ(known(), on_disk());

    // The version is there already: nothing is signalled and nothing waited for.
    EXPECT_TRUE(reload(on_disk(), "w1"));
    EXPECT_TRUE(place.signals().empty());
    EXPECT_EQ(clock.now(), begun);

    // It never comes: after 20 s the one before is shown again.
    const auto start = clock.now();
    {
        test_support::Ticker ticker{clock};
        EXPECT_EQ(reload(std::string(64, '0'), "w1"),
                  std::unexpected(acts::why("busy",
                                            "Plan.pages was closed and opened again in Pages, but its new "
                                            "version had not reached this computer yet, so it shows the one "
                                            "before.")));
    }
    EXPECT_EQ(clock.now() - start, 20s);
    EXPECT_EQ(place.signals(), std::vector<std::string>{"w1"});
    EXPECT_EQ(reloads.asked.size(), 3u);
}

TEST_F(OpenDocuments, AVersionThatArrivesDuringTheWaitIsShown) {
    states("clean");
    const std::string next = base::sha256_hex("after");
    const auto start = clock.now();
    // The new version lands 3 s into the wait.
    test_support::Ticker location{clock, 3s, [&] { test_support::write_file(plan, "after"); }};
    const auto shown = reload(next, "w1");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ((*shown)["record"]["changed"], true);
    EXPECT_GE(clock.now() - start, 3s);
    EXPECT_LT(clock.now() - start, kNewVersionWait);
    EXPECT_EQ(known(), next);
}

TEST_F(OpenDocuments, AReloadNeverClosesOverUnsavedWork) {
    const std::string unsaved =
        "Not shown again: Plan.pages has unsaved work in Pages, which is never closed over. The file is "
        "changed; Pages shows it once they save or close that copy.";
    states("unsaved");
    EXPECT_EQ(reload(""), std::unexpected(acts::why("busy", unsaved)));
    EXPECT_EQ(asked(), std::vector<std::string>{"state"});

    // Changed in the meantime: the close finds it unsaved and leaves it.
    states("clean", "unsaved");
    EXPECT_EQ(reload(""), std::unexpected(acts::why("busy", unsaved)));
    EXPECT_TRUE(reloads.asked.empty());
    EXPECT_FALSE(known());
}

TEST_F(OpenDocuments, AReloadThatCannotFinishSaysWhy) {
    // Not open at all: nothing to show again, which is no failure.
    states("no");
    EXPECT_EQ(reload(""), acts::ok("Plan.pages is not open in Pages, so there is nothing to show again.",
                                   acts::record("reloaded", "Plan.pages", false)));
    workspace->apps.clear();
    EXPECT_EQ(reload("")->at("record")["changed"], false);
    EXPECT_EQ(asked(), std::vector<std::string>{"state"});

    // Closed, but the app would not open it again: the file's state on disk is known all the same.
    workspace->apps.push_back(
        {.bundle = fs::path{"/Applications/Pages.app"}, .shown = "Pages", .pid = 3, .regular = true});
    states("clean");
    reloads.fails = "It could not be opened.";
    const auto failed = reload("");
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        failed.error(),
        "Plan.pages was closed in Pages for its new version and could not be opened again: It could not be "
        "opened. It is in its folder as it now is.");
    EXPECT_FALSE(acts::plain(failed.error()).code);
    EXPECT_EQ(known(), on_disk());

    // Kept out by the member: not asked at all.
    const auto calls = stand_in.calls().size();
    computer_.update([](Config& config) { config.never_apps = {"Pages"}; });
    EXPECT_EQ(reload(""), std::unexpected(acts::why("not_granted",
                                                    "Not shown again: they keep wenlox out of Pages, so "
                                                    "it is not asked to reopen Plan.pages.")));
    EXPECT_EQ(stand_in.calls().size(), calls);

    const fs::path notes = test_support::write_file(home_ / "notes.txt", "x");
    EXPECT_EQ(reload_open(computer_, computer_.snapshot().folders, notes.string(), "", "", reloads,
                          std::nullopt, clock),
              std::unexpected(acts::why(
                  "no_means", "Not shown again: notes.txt is not a file an app wenlox knows reopens.")));
}

TEST_F(OpenDocuments, InItsAppOpensBehindUnlessTheRulesHoldTheFileBack) {
    InItsApp in_its_app;
    EXPECT_TRUE(in_its_app.opens("Pages", plan));
    const fs::path setup = test_support::write_file(home_ / "setup.pkg", "x");
    EXPECT_EQ(in_its_app.opens("Pages", setup), std::unexpected(std::string(apps::kGuarded)));
    EXPECT_EQ(stand_in.calls(),
              (std::vector<std::vector<std::string>>{{"-g", "-a", "Pages", plan.string()}}));

    stand_in.answer({{.exit = 1}});
    EXPECT_EQ(in_its_app.opens("Pages", plan),
              std::unexpected("Pages could not open it \u2014 it may not be on this computer by that name."));
}

}  // namespace
}  // namespace computer::workspace
