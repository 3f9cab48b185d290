#include "wenloxShare/inbox.hpp"

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using wenloxShare::Inbox;
using wenloxShare::Workspace;

class ShareInbox : public ::testing::Test {
protected:
    ShareInbox() : inbox(dir.path() / "share") {
        fs::create_directories(inbox.incoming());
        fs::create_directories(inbox.answers());
    }
    void list(std::string_view text) { write_file(inbox.base() / "workspaces.json", text); }

    TempDir dir;
    Inbox inbox;
};

TEST_F(ShareInbox, ReadsTheValidWorkspacesInFileOrder) {
    list(R"({"workspaces": [{"id": "w1", "name": "Team"}, {"id": "", "name": "Empty"}, {"name": "No id"},
         {"id": "w2", "name": 7}, {"id": "w3", "name": "Home", "extra": true}]})");
    EXPECT_EQ(inbox.workspaces(), (std::vector<Workspace>{{"w1", "Team"}, {"w3", "Home"}}));

    list(R"({"workspaces": []})");
    EXPECT_EQ(inbox.workspaces(), std::vector<Workspace>{});
}

TEST_F(ShareInbox, AListThatCannotBeReadIsAbsent) {
    EXPECT_EQ(inbox.workspaces(), std::nullopt);  // no file
    for (const char* text : {"not json", "[]", R"({"list": []})", R"({"workspaces": {}})",
                             R"({"workspaces": [{"id": "w1", "name": "Team"}, 3]})"}) {
        list(text);
        EXPECT_EQ(inbox.workspaces(), std::nullopt) << text;
    }
}

TEST_F(ShareInbox, StagingNeedsTheIncomingFolderAndMakesNothingElse) {
    const std::string id = wenloxShare::shareIdentifier();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(base::is_uuid(id));
    EXPECT_EQ(id, [&] {
        std::string upper = id;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());

    auto staged = inbox.stage(id);
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(*staged, inbox.incoming() / ("." + id + ".part"));
    EXPECT_TRUE(fs::is_directory(*staged));
    EXPECT_FALSE(inbox.stage(id)) << "the folder is there already";

    Inbox unprepared{dir.path() / "elsewhere"};
    fs::create_directories(unprepared.base());
    EXPECT_FALSE(unprepared.stage(id));
    EXPECT_FALSE(fs::exists(unprepared.incoming()));
}

TEST_F(ShareInbox, DeliveringWritesTheRecordThenPublishesTheFolder) {
    const std::string id = wenloxShare::shareIdentifier();
    const fs::path staged = *inbox.stage(id);
    write_file(staged / "a.txt", "a");
    ASSERT_TRUE(inbox.deliver(id, staged, "W", {"a.txt", "b.txt"}));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(read_file(inbox.incoming() / id / "item.json"),
              R"({"workspace":"W","files":["a.txt","b.txt"]})");
    EXPECT_EQ(test_support::names_in(inbox.incoming() / id),
              (std::vector<std::string>{"a.txt", "item.json"}));

    // A folder of that name already published: nothing is moved over it.
    const fs::path again = *inbox.stage(id);
    EXPECT_FALSE(inbox.deliver(id, again, "W", {}));
    EXPECT_TRUE(fs::exists(again));
}

TEST_F(ShareInbox, ReadsEachAnswerOnceAndRemovesIt) {
    struct Case {
        std::string text;
        wenloxShare::Answer answer;
    };
    const std::vector<Case> cases = {
        {R"({"ok": true})", {.ok = true}},
        {R"({"ok": false, "why": "signed_out"})", {.signedOut = true}},
        {R"({"ok": false, "workspace": "Team", "added": ["a.txt"], "refused": [{"name": "b"}, {"name": "c",
          "said": "c is larger than the 100 MB a workspace takes."}]})",
         {.workspace = "Team",
          .added = {"a.txt"},
          .refused = {"c is larger than the 100 MB a workspace takes."}}},
        {R"({"ok": false, "said": "No workspace was picked."})", {.said = "No workspace was picked."}},
        {R"({"ok": "yes", "added": ["a", 1], "refused": [{"said": "x"}, "y"], "why": 3})", {}},
    };
    for (const Case& c : cases) {
        write_file(inbox.answers() / "S1.json", c.text);
        const auto answer = inbox.answer("S1");
        ASSERT_TRUE(answer) << c.text;
        EXPECT_TRUE(*answer == c.answer) << c.text;
        EXPECT_FALSE(fs::exists(inbox.answers() / "S1.json"));
        EXPECT_EQ(inbox.answer("S1"), std::nullopt) << "read already";
    }
}

TEST_F(ShareInbox, AnAnswerThatIsNoObjectIsAbsentAndStays) {
    for (const char* text : {"[true]", "{\"ok\": tru"}) {
        write_file(inbox.answers() / "S2.json", text);
        EXPECT_EQ(inbox.answer("S2"), std::nullopt);
        EXPECT_EQ(inbox.answer("S2"), std::nullopt);
        EXPECT_EQ(read_file(inbox.answers() / "S2.json"), text);
    }
}

}  // namespace
