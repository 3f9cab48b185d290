#include "computer/workspace/save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/files/read.hpp"
#include "support/executor.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Reply;

Json save_act(Json arguments) {
    return {{"name", "ComputerSaveFile"}, {"call_id", "c-1"}, {"arguments", std::move(arguments)}};
}

// A member's home with Documents granted, and a loopback executor that hands out the workspace file.
class Saving : public testing::Test, protected test_support::GrantedHome {
protected:
    Saving() : GrantedHome({"Documents"}) { serve("deck bytes"); }

    void serve(std::string bytes) {
        executor_.answer("GET", std::string(kFilePath),
                         Reply{.body = std::move(bytes), .content_type = "application/octet-stream"});
    }
    Json save(std::string_view from, std::string_view to) {
        return save_file(executor_client(), pairing_, "1.2.3", computer_,
                         save_act({{"from", from}, {"to", to}, {"workspace", "ws-1"}}));
    }

    const fs::path docs_ = home_ / "Documents";
    test_support::Executor executor_;
    Pairing pairing_{.token = "tok", .api = executor_.api(), .user = "member"};
};

TEST_F(Saving, SavesThenReplacesWhatItSaved) {
    const Json saved = save(" /workspace/Documents/q3/deck.pptx ", "~/Documents/");
    const fs::path deck = docs_ / "deck.pptx";
    EXPECT_EQ(saved, acts::with_witness(acts::ok("Saved deck.pptx in ~/Documents.",
                                                 acts::record("saved", "deck.pptx", true)),
                                        {acts::seen(deck, nullptr, acts::file_state(deck))}));
    EXPECT_EQ(test_support::read_file(deck), "deck bytes");

    const auto requests = executor_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/executor/file");
    EXPECT_EQ(requests[0].pairs(), (std::vector<std::pair<std::string, std::string>>{
                                       {"path", "/workspace/Documents/q3/deck.pptx"}, {"reading", "true"}}));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("X-Wenlox-Executor"), "desktop/1.2.3");
    EXPECT_EQ(requests[0].header("X-Workspace-Id"), "ws-1");

    const Json before = acts::file_state(deck);
    serve("newer deck");
    // An existing folder named without "/" takes the file under its workspace name.
    const Json replaced = save("/workspace/Documents/q3/deck.pptx", "~/Documents");
    EXPECT_EQ(replaced["receipt"], "Replaced deck.pptx in ~/Documents.");
    EXPECT_EQ(replaced["witness"][0]["before"], before);
    EXPECT_EQ(test_support::read_file(deck), "newer deck");
    EXPECT_EQ(test_support::names_in(docs_), std::vector<std::string>{"deck.pptx"});
}

TEST_F(Saving, RefusesBeforeFetchingWhatItMayNotSave) {
    const fs::path theirs = test_support::write_file(docs_ / "deck.pptx", "theirs");
    const std::string not_yours =
        "Nothing was saved: deck.pptx is already in that folder and is not a file you made or read this "
        "session. "
        "Save it under another name, or ask them whether to replace it.";
    const struct {
        std::string from;
        std::string to;
        Json answer;
    } cases[] = {
        {"/workspace/q3/deck.pptx", "~/Documents/deck.pptx", acts::fail(not_yours)},
        {"/workspace/q3/deck.pptx", "~/Documents/", acts::fail(not_yours)},
        {"Documents/q3/deck.pptx", "~/Documents/",
         acts::fail("Name the workspace file to save (`from`), e.g. Documents/q3/deck.pptx.")},
        {"/workspace", "~/Documents/",
         acts::fail("Name the workspace file to save (`from`), e.g. Documents/q3/deck.pptx.")},
        // Named from home, as every refusal names a path.
        {"/workspace/q3/.env", "~/Documents/",
         acts::fail(
             acts::why("never", "~/Documents/.env is a hidden file or folder, which the agent never uses."))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(save(c.from, c.to), c.answer) << c.from << " to " << c.to;
    EXPECT_TRUE(executor_.requests().empty());
    EXPECT_EQ(test_support::read_file(theirs), "theirs");

    // Once the agent has read it, it may be replaced.
    ASSERT_TRUE(files::read_file(computer_, {docs_.string()}, "~/Documents/deck.pptx"));
    EXPECT_EQ(save("/workspace/q3/deck.pptx", "~/Documents/deck.pptx")["receipt"],
              "Replaced deck.pptx in ~/Documents.");

    computer_.update([](Config& config) { config.enabled = false; });
    EXPECT_EQ(save("/workspace/q3/deck.pptx", "~/Documents/"), acts::fail(acts::kSwitchedOff));
}

TEST_F(Saving, AFileChangedDuringTheDownloadIsLeftAsItIsAndNoSiblingStays) {
    const fs::path deck = test_support::write_file(docs_ / "deck.pptx", "read");
    ASSERT_TRUE(files::read_file(computer_, {docs_.string()}, "~/Documents/deck.pptx"));
    executor_.answer("GET", std::string(kFilePath), [&](const test_support::Recorded&) {
        test_support::write_file(deck, "edited by the member meanwhile");
        return Reply{.body = "workspace bytes", .content_type = "application/octet-stream"};
    });
    EXPECT_EQ(save("/workspace/q3/deck.pptx", "~/Documents/"),
              acts::fail("Nothing was saved: deck.pptx, changed while wenlox was fetching the file."));
    EXPECT_EQ(test_support::read_file(deck), "edited by the member meanwhile");
    EXPECT_EQ(test_support::names_in(docs_), std::vector<std::string>{"deck.pptx"});

    // A file that appeared where there was none counts as a change too.
    executor_.answer("GET", std::string(kFilePath), [&](const test_support::Recorded&) {
        test_support::write_file(docs_ / "new.pptx", "appeared");
        return Reply{.body = "workspace bytes", .content_type = "application/octet-stream"};
    });
    EXPECT_EQ(save("/workspace/q3/new.pptx", "~/Documents/")["receipt"],
              "Nothing was saved: new.pptx, changed while wenlox was fetching the file.");
    EXPECT_EQ(test_support::read_file(docs_ / "new.pptx"), "appeared");
}

TEST_F(Saving, ALinkPlantedWhereASiblingOnceLayIsLeftAloneAndNeverWrittenThrough) {
    const fs::path outside = test_support::write_file(home_ / "elsewhere" / "precious", "precious");
    fs::create_symlink(outside, docs_ / ".deck.pptx.wenlox");
    EXPECT_EQ(save("/workspace/q3/deck.pptx", "~/Documents/")["receipt"], "Saved deck.pptx in ~/Documents.");
    EXPECT_EQ(test_support::read_file(docs_ / "deck.pptx"), "deck bytes");
    EXPECT_EQ(test_support::read_file(outside), "precious");
    EXPECT_EQ(test_support::names_in(docs_), (std::vector<std::string>{".deck.pptx.wenlox", "deck.pptx"}));
}

TEST_F(Saving, AFetchThatFailsSavesNothingAndLeavesNoSibling) {
    std::string gone;
    {
        const test_support::Executor stopped;
        gone = stopped.api();
    }
    pairing_.api = gone;
    EXPECT_EQ(save("/workspace/q3/deck.pptx", "~/Documents/new/"),
              acts::fail("Nothing was saved: wenlox could not be reached for the file."));
    pairing_.api = executor_.api();

    const struct {
        Reply reply;
        std::string receipt;
    } cases[] = {
        {{.body = std::string(100'000, 'd'),
          .content_type = "application/octet-stream",
          .ending = Reply::Ending::cut},
         "Nothing was saved: the file did not arrive whole."},
        {{.status = 404, .body = R"({"error":{"message":" No such file. "}})"},
         "Nothing was saved: No such file."},
        {{.status = 500, .body = "oops", .content_type = "text/plain"},
         "Nothing was saved: wenlox would not hand over the file (500)."},
    };
    for (const auto& c : cases) {
        executor_.answer("GET", std::string(kFilePath), c.reply);
        EXPECT_EQ(save("/workspace/q3/deck.pptx", "~/Documents/new/"), acts::fail(c.receipt)) << c.receipt;
    }
    // The folder made for the file stays, empty.
    EXPECT_TRUE(test_support::names_in(docs_ / "new").empty());
}

}  // namespace
}  // namespace computer::workspace
