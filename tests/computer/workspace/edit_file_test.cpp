// The member's command that opens a workspace file for editing: the loopback executor says where each file
// lies, the test build of the finder tool holds the place (a temporary folder), a fake workspace says which
// apps open a kind, and the stand-in `open` opens.
#include "computer/workspace/edit_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "computer/core/computer.hpp"
#include "computer/finder.hpp"
#include "computer/frame.hpp"
#include "computer/workspace/place.hpp"
#include "support/executor.hpp"
#include "support/fake_app.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/finder_place.hpp"
#include "support/stand_ins.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Recorded;
using test_support::Reply;
using test_support::write_file;

const fs::path kWord = "/Applications/Microsoft Word.app";
const fs::path kPages = "/Applications/Pages.app";
const fs::path kPreview = "/Applications/Preview.app";

const std::string kGuarded =
    "{\"ok\":false,\"reason\":\"wenlox opens documents, pictures, sound and film on this computer \u2014 not "
    "this kind of file.\",\"why\":\"guarded\"}";

class EditFile : public ::testing::Test {
protected:
    EditFile() {
        for (const char* name : {"Plan.docx", "notes.txt", "data.xyz"})
            write_file(root / name, "x");
        computer.update([this](Config& config) { config.pairing = Pairing{"tok", server.api(), "m"}; });
        // The service says every file of the page lies at the same path of w1.
        server.answer("GET", std::string(kEntryPath), [](const Recorded& request) {
            const std::string path = request.pairs().at(0).second;
            return Reply{.body =
                             Json{{"workspace", "w1"}, {"path", path.substr(path.find('/', 1) + 1)}}.dump()};
        });

        // Word edits docx files and Pages makes a converted copy of them; only Preview shows text.
        workspace->types = {{"docx", "org.openxmlformats.wordprocessingml.document"},
                            {"txt", "public.plain-text"}};
        workspace->default_for_type = {{"org.openxmlformats.wordprocessingml.document", kWord},
                                       {"public.plain-text", kPreview}};
        workspace->for_type = {{"org.openxmlformats.wordprocessingml.document", {kPages}}};
        workspace->declared = {
            {kWord, {{{"org.openxmlformats.wordprocessingml.document"}, {}, "Editor"}}},
            {kPages, {{{"org.openxmlformats.wordprocessingml.document"}, {}, "Editor"}}},
            {kPreview, {{{"public.plain-text"}, {}, "Viewer"}}},
        };
        workspace->default_for_file = {{root / "notes.txt", kPreview}};
    }

    std::string edits(std::string_view path, std::optional<bool> asked = std::nullopt,
                      std::optional<std::string_view> app = std::nullopt) {
        return base::json::compact(computer_edit_file(handle, computer, finder, path, "w1", asked, app))
            .value_or("");
    }
    // The arguments of every `open`, and clears the log's count for the next case.
    std::vector<std::vector<std::string>> opened() {
        auto calls = open.calls();
        std::vector<std::vector<std::string>> fresh(calls.begin() + seen, calls.end());
        seen = calls.size();
        return fresh;
    }

    test_support::FinderPlace place;
    const fs::path& root = place.root;
    finder::Finder& finder = place.finder;
    test_support::Executor server;
    Computer computer{place.dir.path() / "computer.json", Config{}};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::StandIn open{{"open"}};
    test_support::OpenProgram opener_;
    std::size_t seen = 0;
    int ours = 0;
    base::Replaced<void()> marked{frame::ours, [this] { ++ours; }};
    test_support::FakeApp handle;
};

TEST_F(EditFile, OpensInTheAppThatEditsTheKindWhereTheFileLies) {
    const std::string word = kWord.string();
    const struct {
        std::string path;
        std::optional<bool> asked;
        std::optional<std::string> app;
        std::string answer;
        std::vector<std::string> open;  // empty: nothing was opened
    } cases[] = {
        {"/workspace/Plan.docx",
         std::nullopt,
         std::nullopt,
         R"({"ok":true,"app":"Microsoft Word","in_place":true})",
         {"-a", word, (root / "Plan.docx").string()}},
        {"/workspace/Plan.docx",
         false,
         word,
         R"({"ok":true,"app":"Microsoft Word","in_place":true})",
         {"-a", word, (root / "Plan.docx").string()}},
        // By name it matches no opener's path, so the page cannot count on the file being edited in place.
        {"/workspace/Plan.docx",
         std::nullopt,
         "Microsoft Word",
         R"({"ok":true,"app":"Microsoft Word","in_place":false})",
         {"-a", "Microsoft Word", (root / "Plan.docx").string()}},
        {"/workspace/Plan.docx",
         std::nullopt,
         kPages.string(),
         R"({"ok":true,"app":"Pages","in_place":false})",
         {"-a", kPages.string(), (root / "Plan.docx").string()}},
        {"/workspace/notes.txt",
         std::nullopt,
         std::nullopt,
         R"({"ok":false,"reason":"No app on this computer edits this kind of file in place, so wenlox shows )"
         R"(it.","why":"shown"})",
         {}},
        {"/workspace/notes.txt",
         true,
         std::nullopt,
         R"({"ok":true,"app":"Preview","in_place":false})",
         {(root / "notes.txt").string()}},
        {"/workspace/data.xyz",
         true,
         std::nullopt,
         R"({"ok":true,"app":"","in_place":null})",
         {(root / "data.xyz").string()}},
        {"/workspace/data.xyz",
         std::nullopt,
         " ",
         R"({"ok":false,"reason":"No app on this computer edits )"
         R"(this kind of file in place, so wenlox shows it.","why":"shown"})",
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edits(c.path, c.asked, c.app), c.answer) << c.path << " " << c.app.value_or("-");
        const auto calls = opened();
        EXPECT_EQ(calls, c.open.empty() ? decltype(calls){} : decltype(calls){c.open}) << c.path;
    }
    // Each opening came forward as the program's own doing.
    EXPECT_EQ(ours, 12);
}

TEST_F(EditFile, RefusesWhatIsNeverOpenedBeforeAskingTheService) {
    for (const std::string_view path :
         {"/workspace/", "/workspace", "/elsewhere/Plan.docx", "workspace/Plan.docx", "/workspace/Deck.pages",
          "/workspace/_draft.docx", "/workspace/a/../Plan.docx", "/workspace//Plan.docx",
          "/workspace/setup.pkg"})
        EXPECT_EQ(edits(path, true), kGuarded) << path;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(opened().empty());
}

TEST_F(EditFile, TheMembersChoiceComesFirstThenThePairing) {
    const std::string cancelled = R"({"ok":false,"why":"cancelled","reason":"No app was chosen."})";
    EXPECT_EQ(edits("/workspace/Plan.docx", std::nullopt, "other"), cancelled);

    computer.update([](Config& config) { config.pairing = std::nullopt; });
    EXPECT_EQ(edits("/workspace/Plan.docx", std::nullopt, "other"), cancelled);
    EXPECT_EQ(edits("/workspace/Plan.docx"),
              R"({"ok":false,"reason":"This computer is not connected to wenlox yet.","why":"unpaired"})");

    // A chooser that gives an app opens with it.
    base::Replaced<decltype(chosen_app)::Signature> chooser{
        chosen_app, [](shell::App&, std::optional<std::string_view> app) {
            return app == kOtherApp ? Choice{.kind = Choice::Kind::app, .app = kWord.string()} : Choice{};
        }};
    computer.update([this](Config& config) { config.pairing = Pairing{"tok", server.api(), "m"}; });
    EXPECT_EQ(edits("/workspace/Plan.docx", std::nullopt, "other"),
              R"({"ok":true,"app":"Microsoft Word","in_place":true})");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(EditFile, ThePlacesAnswerIsTheCommandsAnswer) {
    server.answer("GET", std::string(kEntryPath), Reply{.status = 404, .body = ""});
    EXPECT_EQ(
        edits("/workspace/Plan.docx"),
        R"({"ok":false,"reason":"This file is not in the workspace's place on this computer, so wenlox )"
        R"(shows it.","why":"shown"})");
    server.answer("GET", std::string(kEntryPath),
                  Reply{.body = R"({"workspace": "w2", "path": "Plan.docx"})"});
    EXPECT_EQ(Json::parse(edits("/workspace/Plan.docx"))["why"], "place");
    EXPECT_TRUE(opened().empty());

    // A local copy that is a program is not opened.
    server.answer("GET", std::string(kEntryPath),
                  Reply{.body = R"({"workspace": "w1", "path": "Plan.docx"})"});
    fs::permissions(root / "Plan.docx", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(
        edits("/workspace/Plan.docx"),
        R"({"ok":false,"reason":"That file can run as a program, so wenlox does not open it.","why":"failed"})");
    EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace computer::workspace
