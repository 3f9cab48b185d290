// Workspace files found in their Finder place: the loopback executor says where a file lies, the test build
// of the finder tool holds the locations and counts its signals, and a temporary folder is the place.
#include "computer/workspace/place.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.hpp"
#include "computer/finder.hpp"
#include "support/executor.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/finder_place.hpp"
#include "support/stand_ins.hpp"
#include "support/ticker.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using acts::No;
using base::Json;
using test_support::Reply;
using test_support::write_file;

class InThePlace : public ::testing::Test {
protected:
    // The service's answer: the file lies at `path` of workspace `workspace`.
    void lies_at(std::string_view workspace, std::string_view path) {
        server.answer("GET", std::string(kEntryPath),
                      Reply{.body = Json{{"workspace", workspace}, {"path", path}}.dump()});
    }

    test_support::FinderPlace place;
    const fs::path& root = place.root;
    finder::Finder& finder = place.finder;
    test_support::Executor server;
    Pairing pairing{"tok", server.api(), "m"};
    base::ManualClock clock;
};

TEST_F(InThePlace, AsksTheServiceWhereTheFileLiesAndSignalsItsLocationOnce) {
    lies_at("w1", "a/b.docx");
    write_file(root / "a" / "b.docx", "doc");
    const std::string asked = "/workspace/Q&A/plan 1.docx";
    EXPECT_EQ(local_of(pairing, finder, "w9", asked, clock), root / "a" / "b.docx");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kEntryPath);
    EXPECT_EQ(requests[0].pairs(), (std::vector<std::pair<std::string, std::string>>{{"path", asked}}));
    EXPECT_FALSE(requests[0].query.contains('&'));
    EXPECT_FALSE(requests[0].query.contains(' '));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("X-Workspace-Id"), "w9");
    EXPECT_EQ(place.signals(), std::vector<std::string>{"w1"});
}

TEST_F(InThePlace, ABadAnswerOpensNothingAndSignalsNothing) {
    // A workspace with no place here, in the Mac's words and a Linux desktop's.
    EXPECT_EQ(kNoLocations,
              (base::Worded{.on_mac = "This workspace is not in Finder on this computer yet \u2014 turn it on in "
                                      "Settings \u2192 Desktop app, then click Enable in Finder.",
                            .on_linux = "This workspace is not in the file manager on this computer yet \u2014 "
                                        "turn it on in wenlox's Settings \u2192 Desktop app."}));
    write_file(root / "x", "x");
    const struct {
        Reply reply;
        No no;
    } cases[] = {
        {{.status = 404, .body = R"({"detail": "gone"})"}, No(No::Code::shown, std::string(kNotInThePlace))},
        {{.status = 422, .body = R"({"detail": "That path is not allowed."})"},
         No("That path is not allowed.")},
        {{.status = 403, .body = R"({"error": {"message": " Not yours. "}})"}, No("Not yours.")},
        {{.status = 500, .body = ""}, No("wenlox refused (500).")},
        {{.status = 200, .body = "<html>"}, No(std::string(kUnreadable))},
        {{.body = R"({"workspace": "w1", "path": "../x"})"},
         No(No::Code::guarded, std::string(kNotThisKind))},
        {{.body = R"({"workspace": "w1", "path": "/x"})"}, No(No::Code::guarded, std::string(kNotThisKind))},
        {{.body = R"({"workspace": "w1", "path": "a//x"})"},
         No(No::Code::guarded, std::string(kNotThisKind))},
        {{.body = R"({"workspace": "w1", "path": ".h/x"})"},
         No(No::Code::guarded, std::string(kNotThisKind))},
        {{.body = R"({"workspace": "w1", "path": 7})"}, No(No::Code::guarded, std::string(kNotThisKind))},
        {{.body = R"({"workspace": "w2", "path": "x"})"}, No(No::Code::place, std::string(kNoLocation))},
        {{.body = R"({"path": "x"})"}, No(No::Code::place, std::string(kNoLocation))},
    };
    for (const auto& c : cases) {
        server.answer("GET", std::string(kEntryPath), c.reply);
        EXPECT_EQ(shown_at(pairing, finder, "w1", "/workspace/x"), std::unexpected(c.no)) << c.reply.body;
    }
    EXPECT_TRUE(place.signals().empty());

    const Pairing nowhere{"tok", "http://127.0.0.1:1", "m"};
    EXPECT_EQ(shown_at(nowhere, finder, "w1", "/workspace/x"),
              std::unexpected(No(std::string(kEntryUnreachable))));
}

TEST_F(InThePlace, ADraftIsShownButNotOpened) {
    lies_at("w1", "_draft.docx");
    write_file(root / "_draft.docx", "doc");
    EXPECT_EQ(shown_at(pairing, finder, "w1", "/workspace/_draft.docx"), root / "_draft.docx");
    EXPECT_EQ(local_of(pairing, finder, "w1", "/workspace/_draft.docx", clock),
              std::unexpected(No(No::Code::guarded, std::string(kNotThisKind))));
    // Only the lookup that found the file told its location.
    EXPECT_EQ(place.signals(), std::vector<std::string>{"w1"});
}

TEST_F(InThePlace, WaitsEightSecondsForTheLocalCopy) {
    lies_at("w1", "late.txt");
    const auto start = clock.now();
    {
        // The copy comes 5 s after the signal.
        test_support::Ticker location{clock, 5s, [&] { write_file(root / "late.txt", "x"); }};
        EXPECT_EQ(local_of(pairing, finder, "w1", "/workspace/late.txt", clock), root / "late.txt");
    }
    EXPECT_GE(clock.now() - start, 5s);
    EXPECT_LT(clock.now() - start, kArrival);

    lies_at("w1", "never.txt");
    const auto again = clock.now();
    {
        test_support::Ticker ticker{clock};
        EXPECT_EQ(local_of(pairing, finder, "w1", "/workspace/never.txt", clock),
                  std::unexpected(No("It has not reached this computer yet \u2014 try again in a moment.")));
    }
    EXPECT_EQ(clock.now() - again, 8s);
    EXPECT_EQ(place.signals(), (std::vector<std::string>{"w1", "w1"}));
}

TEST(PlaceRules, DocumentsTheirAppsRewriteAndKindsThatActAreNeverOpenedFromThePlace) {
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {"a/b.docx", true},   {"Photo.PNG", true},  {"notes", true},       {"_draft.docx", false},
        {"a/_x.txt", false},  {"deck.key", false},  {"Plan.pages", false}, {"t.numbers", false},
        {"setup.pkg", false}, {"a.zip", false},     {"Tool.app", false},   {"x.webloc", false},
        {"../b.docx", false}, {"a//b.docx", false}, {".h/b.docx", false},  {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opens(c.path), c.opens) << c.path;
        EXPECT_EQ(in_the_place("/place", c.path).has_value(), c.opens) << c.path;
    }
    EXPECT_EQ(in_the_place("/place", "a/b.docx"), fs::path{"/place/a/b.docx"});
}

TEST(PlaceRules, OpenersEditInPlaceOnlyAsEditorsThatMakeNoCopy) {
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    const fs::path word = "/Applications/Microsoft Word.app";
    const fs::path pages = "/Applications/Pages.app";
    const fs::path preview = "/Applications/Preview.app";
    for (const auto& [kind, type] : std::vector<std::pair<std::string, std::string>>{
             {"docx", "org.openxmlformats.wordprocessingml.document"},
             {"pages", "com.apple.iwork.pages.sfffile"},
             {"pkg", "com.apple.installer-package-archive"}}) {
        workspace->types[kind] = type;
        workspace->default_for_type[type] = word;
        workspace->for_type[type] = {pages, preview};
        for (const fs::path& app : {word, pages})
            workspace->declared[app].push_back({{type}, {}, "Editor"});
        workspace->declared[preview].push_back({{type}, {}, "Viewer"});
    }
    EXPECT_TRUE(in_place({"Viewer", "Editor"}));
    EXPECT_FALSE(in_place({"editor", "Viewer", ""}));

    EXPECT_EQ(openers_for("a/Plan.DOCX"),
              (Json::array({
                  {{"app", word.string()}, {"name", "Microsoft Word"}, {"in_place", true}},
                  {{"app", pages.string()}, {"name", "Pages"}, {"in_place", false}},
                  {{"app", preview.string()}, {"name", "Preview"}, {"in_place", false}},
              })));
    for (const std::string_view never : {"Plan.pages", "setup.pkg", "deck.key", "noext", "x.app"})
        EXPECT_EQ(openers_for(never), Json::array()) << never;
}

}  // namespace
}  // namespace computer::workspace
