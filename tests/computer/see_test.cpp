#include "computer/see.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/scripts/page.hpp"
#include "computer/scripts/sheet.hpp"
#include "computer/see/export.hpp"
#include "computer/see/mac.hpp"
#include "mac/temporary.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::see {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Answer;
using namespace std::chrono_literals;

// What the stand-ins leave as a picture: the start of a JPEG, which the act only reads and encodes.
const std::string kJpeg = "\xff\xd8\xff\xe0 JFIF page";

// The member's home, granted, with a private temporary folder; the Mac's drawing tools played by the
// stand-in, which the script runner, Quick Look and the image tool all are.
class Pictures : public ::testing::Test {
protected:
    Pictures() {
        fs::create_directories(temp_);
        fs::permissions(temp_, fs::perms::owner_all);
        computer_.update([&](Config& config) {
            config.enabled = true;
            config.folders = {home_.string()};
        });
    }
    ~Pictures() override {
        // No act leaves a scratch file or folder; the run's kept exports are all that may stay.
        const std::string exports = exports_dir().value().filename().string();
        for (const auto& name : test_support::names_in(temp_)) {
            EXPECT_TRUE(!name.starts_with("wenlox-see-") || name == exports) << name;
        }
    }

    fs::path file(std::string_view name, std::string_view bytes = "bytes") {
        return test_support::write_file(home_ / name, bytes);
    }
    Json see(Json arguments) {
        return acts::perform(computer_, {{"name", "ComputerSee"}, {"arguments", arguments}});
    }
    // The page script answers `said` and leaves the picture.
    static Answer page_script(std::string said) {
        return {.when = {"function drawPage"}, .out = std::move(said), .write = "6", .file = kJpeg};
    }
    static Answer sheet_script(std::string said) {
        return {.when = {"function drawSheet"}, .out = std::move(said), .write = "6", .file = kJpeg};
    }
    std::vector<std::string> script_call(std::string_view marker) const {
        for (const auto& call : tools_.calls())
            if (call.size() > 3 && call[3].contains(marker)) return call;
        return {};
    }

    test_support::TempDir root_;
    const fs::path home_ = fs::canonical(root_.path()) / "home";
    const fs::path temp_ = fs::canonical(root_.path()) / "tmp";
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = temp_.string(), .shared = root_.path(), .uid = ::geteuid()})};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    test_support::StandIn tools_{{"osascript", "qlmanage", "sips", "open"}};
    Computer computer_{root_.path() / "computer.json", Config{}};
};

TEST_F(Pictures, APageOfAPdfIsDrawnFromACopyAndAnsweredInItsOrder) {
    const fs::path plan = file("Plan.pdf", "%PDF-1.4 three pages");
    const Json state = acts::file_state(plan);
    tools_.answer({page_script("ok 3 1082 1400\n")});
    const Json answer = see({{"path", "~/Plan.pdf"}});

    EXPECT_EQ(base::json::compact(answer).value(),
              R"({"success":true,"receipt":"Looked at page 1 of Plan.pdf (3 pages).",)"
              R"("record":{"act":"look","subject":"Plan.pdf","changed":false},"image":")" +
                  base::base64(kJpeg) +
                  R"(","width":1082,"height":1400,"witness":[{"path":"~/Plan.pdf","before":)" +
                  base::json::compact(state).value() + R"(,"after":null}]})");
    EXPECT_TRUE(base::base64(kJpeg).ends_with("="));

    // The script drew page 1 of a copy named with the picture's UUID, 1400 pixels on its longer side.
    const auto call = script_call("function drawPage");
    ASSERT_EQ(call.size(), 8u);
    EXPECT_EQ((std::vector<std::string>{call.begin(), call.begin() + 4}),
              (std::vector<std::string>{"-l", "JavaScript", "-e", std::string{scripts::page}}));
    const fs::path copy = call[4];
    const fs::path jpeg = call[5];
    EXPECT_EQ(copy.parent_path(), temp_);
    EXPECT_EQ(jpeg.parent_path(), temp_);
    EXPECT_EQ(copy.stem(), jpeg.stem());
    EXPECT_TRUE(copy.filename().string().starts_with("wenlox-see-")) << copy;
    EXPECT_EQ(copy.extension(), ".pdf");
    EXPECT_EQ(jpeg.extension(), ".jpg");
    EXPECT_TRUE(base::is_uuid(copy.stem().string().substr(std::string_view{"wenlox-see-"}.size())));
    EXPECT_EQ((std::vector<std::string>{call.begin() + 6, call.end()}),
              (std::vector<std::string>{"1", "1400"}));
}

TEST_F(Pictures, PagesAreCountedInTheirKindsWord) {
    file("Plan.pdf", "%PDF");
    file("One.pdf", "%PDF");
    file("Deck.key", "keynote");
    const fs::path budget = file("Budget.xlsx", "sheet");
    workspace_->default_for_file[budget] = "/Applications/Numbers.app";
    const struct {
        Json arguments;
        std::vector<Answer> answers;
        std::string receipt;  // or the refusal
        bool success;
    } cases[] = {
        {{{"path", "~/Deck.key"}, {"slide", 0}}, {}, "A slide counts from 1.", false},
        {{{"path", "~/Plan.pdf"}, {"slide", 0}}, {}, "A page counts from 1.", false},
        {{{"path", "~/Plan.pdf"}, {"slide", 5}},
         {page_script("pages 3")},
         "Nothing was seen: Plan.pdf has 3 pages, so there is no page 5.",
         false},
        {{{"path", "~/Plan.pdf"}, {"slide", "2"}},
         {page_script("ok 3 10 20")},
         "Looked at page 1 of Plan.pdf (3 pages).",
         true},
        {{{"path", "~/One.pdf"}, {"slide", 1}},
         {page_script("ok 1 10 20")},
         "Looked at page 1 of One.pdf (1 page).",
         true},
        {{{"path", "~/Budget.xlsx"}, {"slide", 2}},
         {{.when = {"app.export"}, .out = "ok", .write = "-1", .file = "%PDF"}, page_script("ok 4 1400 990")},
         "Looked at page 2 of Budget.xlsx (4 pages), as Numbers draws it.",
         true},
        {{{"path", "~/Budget.xlsx"}, {"slide", 9}},
         {page_script("pages 4")},
         "Nothing was seen: Budget.xlsx has 4 pages, so there is no page 9.",
         false},
        {{{"path", "~/Plan.pdf"}},
         {page_script("ok 3 x 20")},
         "Nothing was seen: Plan.pdf could not be drawn.",
         false},
        {{{"path", "~/Plan.pdf"}},
         {page_script("ok 3 4294967296 20")},
         "Nothing was seen: Plan.pdf could not be drawn.",
         false},
        {{{"path", "~/Plan.pdf"}},
         {page_script("unreadable")},
         "Nothing was seen: Plan.pdf could not be drawn.",
         false},
        {{{"path", "~/Plan.pdf"}},
         {{.when = {"function drawPage"}, .exit = 1, .err = "Error: PDFKit"}},
         "Nothing was seen: Plan.pdf could not be drawn.",
         false},
        {{{"path", "~/Plan.pdf"}},
         {{.when = {"function drawPage"}, .out = "ok 3 10 20"}},
         "Nothing was seen: the picture could not be read (No such file or directory).",
         false},
    };
    for (const auto& c : cases) {
        tools_.answer(c.answers);
        const Json answer = see(c.arguments);
        if (c.success) {
            EXPECT_EQ(answer.value("receipt", ""), c.receipt) << c.arguments;
            EXPECT_EQ(answer.value("image", ""), base::base64(kJpeg)) << c.arguments;
        } else {
            EXPECT_EQ(answer, acts::fail(c.receipt)) << c.arguments;
        }
    }
}

TEST_F(Pictures, AWholeDocumentIsOneSheetOfItsFirstPages) {
    file("Long.pdf", "%PDF sixty pages");
    tools_.answer({sheet_script("ok 60 48 1568 2182\n")});
    const Json answer = see({{"path", "~/Long.pdf"}, {"whole", true}});
    EXPECT_EQ(
        answer.value("receipt", ""),
        "Looked at Long.pdf whole: 48 pages on one sheet, each numbered \u2014 the first 48 of 60; the rest "
        "are seen by number, as this computer draws it. A page is seen at full size by its number.");
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "record", "image", "width", "height",
                                              "witness", "pages", "drawn"}));
    EXPECT_EQ(answer["width"], 1568);
    EXPECT_EQ(answer["height"], 2182);
    EXPECT_EQ(answer["pages"], 60);
    EXPECT_EQ(answer["drawn"], 48);
    const auto call = script_call("function drawSheet");
    ASSERT_EQ(call.size(), 8u);
    EXPECT_EQ(call[3], scripts::sheet);
    EXPECT_EQ((std::vector<std::string>{call.begin() + 6, call.end()}),
              (std::vector<std::string>{"1568", "48"}));

    const struct {
        std::string said;
        std::string text;
    } failures[] = {
        {"empty", "Nothing was seen: Long.pdf has no page."},
        {"nocontext", "Nothing was seen: Long.pdf could not be drawn."},
        {"ok 60 48 1568", "Nothing was seen: Long.pdf could not be drawn."},
    };
    for (const auto& f : failures) {
        tools_.answer({sheet_script(f.said)});
        EXPECT_EQ(see({{"path", "~/Long.pdf"}, {"whole", true}}), acts::fail(f.text)) << f.said;
    }
    // A number that does not read counts as none.
    tools_.answer({sheet_script("ok 1 one 1568 1302")});
    const Json odd = see({{"path", "~/Long.pdf"}, {"whole", true}});
    EXPECT_EQ(odd["drawn"], 0);
    EXPECT_EQ(odd["pages"], 1);
}

TEST_F(Pictures, SheetReceiptsSayHowManyWereDrawn) {
    EXPECT_EQ(
        sheet_receipt("Deck.key", "slide", 1, 1, "Keynote"),
        "Looked at Deck.key whole: 1 slide on one sheet, each numbered, as Keynote draws it. A slide is seen "
        "at full size by its number.");
    EXPECT_EQ(
        sheet_receipt("Deck.key", "slide", 12, 12, "Keynote"),
        "Looked at Deck.key whole: 12 slides on one sheet, each numbered, as Keynote draws it. A slide is "
        "seen at full size by its number.");
}

TEST_F(Pictures, PicturesAndWebPagesAndWhatIsNotSeen) {
    file("photo.png", "png bytes");
    file("page.html", "<p>hi</p>");
    file("notes.txt", "words");
    // The image tool turning Quick Look's drawing, the image tool scaling a picture, then Quick Look.
    tools_.answer({{.when = {"page.html.png"}, .write = "--out", .file = kJpeg},
                   {.when = {"format"}, .write = "--out", .file = kJpeg},
                   {.write = "-o/page.html.png", .file = "png"}});

    for (const bool whole : {false, true}) {
        const Json answer = see({{"path", "~/photo.png"}, {"whole", whole}});
        EXPECT_EQ(answer.value("receipt", ""), "Looked at photo.png.");
        EXPECT_FALSE(answer.contains("width"));
        EXPECT_EQ(answer.value("image", ""), base::base64(kJpeg));
    }
    const auto scaled = tools_.calls().front();
    ASSERT_EQ(scaled.size(), 8u);
    EXPECT_EQ((std::vector<std::string>{scaled.begin(), scaled.begin() + 7}),
              (std::vector<std::string>{"-s", "format", "jpeg", "-Z", "1400", (home_ / "photo.png").string(),
                                        "--out"}));

    const Json page = see({{"path", "~/page.html"}});
    EXPECT_EQ(
        page.value("receipt", ""),
        "Looked at page.html, drawn by macOS with no script running; the top of a long page is what shows.");
    EXPECT_FALSE(page.contains("height"));
    const auto calls = tools_.calls();
    const auto& drawn = calls[calls.size() - 2];
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[0], "-t");
    EXPECT_EQ(drawn[2], "1400");
    EXPECT_TRUE(fs::path{drawn[4]}.filename().string().starts_with("wenlox-see-"));
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"-s", "format", "jpeg", drawn[4] + "/page.html.png",
                                                      "--out", drawn[4] + "/page.jpg"}));

    EXPECT_EQ(see({{"path", "~/page.html"}, {"whole", true}}), acts::fail(kOnlyWhole));
    EXPECT_EQ(see({{"path", "~/notes.txt"}}), acts::fail(kOnlyOnePage));
    EXPECT_EQ(see({{"path", "~/notes.txt"}, {"whole", true}}), acts::fail(kOnlyWhole));
    EXPECT_TRUE(std::string{kOnlyOnePage}.contains("AppSee"));
    EXPECT_EQ(see({{"path", "~/../elsewhere.png"}}).value("success", true), false);
}

TEST_F(Pictures, EveryWayADrawingFailsLeavesNoScratch) {
    file("photo.png", "png bytes");
    file("page.html", "<p>hi</p>");
    file("Plan.pdf", "%PDF");
    const struct {
        std::string path;
        std::vector<Answer> answers;
        std::string text;
    } cases[] = {
        {"~/photo.png",
         {{.exit = 1, .err = "sips: cannot"}},
         "Nothing was seen: photo.png could not be read as a picture."},
        {"~/photo.png",
         {{.write = "--out", .file = ""}},
         "Nothing was seen: photo.png could not be read as a picture."},
        {"~/photo.png",
         {{.exit = 1, .write = "--out", .file = kJpeg}},
         "Nothing was seen: photo.png could not be read as a picture."},
        // Quick Look's status is not looked at; no drawing to turn into a JPEG is.
        {"~/page.html", {{.exit = 1}}, "Nothing was seen: page.html could not be drawn."},
        {"~/page.html",
         {{.when = {"page.html.png"}}, {.write = "-o/page.html.png", .file = "png"}},
         "Nothing was seen: the picture could not be read (No such file or directory)."},
        {"~/Plan.pdf",
         {{.when = {"function drawPage"}, .out = "ok 1 10 10", .write = "6", .file = ""}},
         "Nothing was seen: the picture could not be read (it is empty)."},
    };
    for (const auto& c : cases) {
        tools_.answer(c.answers);
        EXPECT_EQ(see({{"path", c.path}}), acts::fail(c.text)) << c.path;
        for (const auto& name : test_support::names_in(temp_))
            EXPECT_FALSE(name.starts_with("wenlox-see-")) << c.text << ": " << name;
    }
}

TEST_F(Pictures, QuickLookPastItsTimeIsStoppedAndItsFolderRemoved) {
    const fs::path page = file("page.html", "<p>hi</p>");
    tools_.answer({{.hang = true}});
    EXPECT_EQ(mac::drawn_page(page, "page.html", 200ms),
              std::unexpected("Nothing was seen: page.html took too long to draw."));
    EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
    // The image tool past its time too.
    tools_.answer({{.when = {"page.html.png"}, .hang = true}, {.write = "-o/page.html.png", .file = "png"}});
    EXPECT_EQ(mac::drawn_page(page, "page.html", 200ms),
              std::unexpected("Nothing was seen: page.html could not be drawn."));
    tools_.answer({{.hang = true}});
    EXPECT_EQ(mac::picture(page, "page.html", Json(nullptr), 200ms),
              std::unexpected("Nothing was seen: page.html could not be read as a picture."));
    EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
}

TEST(PageAnswer, ReadsThePageScriptsLine) {
    using Page = mac::Page;
    const struct {
        std::string said;
        std::expected<Page, std::string> read;
    } cases[] = {
        {"ok 3 1082 1400", Page{3, 1082, 1400}},
        {" ok\t3 1082  1400\n", Page{3, 1082, 1400}},
        {"pages 3", std::unexpected("Nothing was seen: a.pdf has 3 pages, so there is no page 5.")},
        {"pages", std::unexpected("Nothing was seen: a.pdf could not be drawn.")},
        {"ok 3 1082", std::unexpected("Nothing was seen: a.pdf could not be drawn.")},
        {"ok 3 -1 1400", std::unexpected("Nothing was seen: a.pdf could not be drawn.")},
        {"ok 3 1082 1400 9", std::unexpected("Nothing was seen: a.pdf could not be drawn.")},
        {"unwritten", std::unexpected("Nothing was seen: a.pdf could not be drawn.")},
    };
    for (const auto& c : cases) {
        const auto read = mac::page_answer(c.said, "a.pdf", "page", 5);
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.said;
        if (read) {
            EXPECT_EQ(std::tie(read->count, read->width, read->height),
                      std::tie(c.read->count, c.read->width, c.read->height))
                << c.said;
        } else {
            EXPECT_EQ(read.error(), c.read.error()) << c.said;
        }
    }
}

// Nothing plays the Mac's tools here: they cannot start, and no document app is found.
TEST(PicturesOnThisBuild, AnswerAsAFailedRun) {
    test_support::TempDir root;
    const fs::path home = fs::canonical(root.path());
    test_support::ScopedEnv home_env{"HOME", home.string()};
    Computer computer{home / "computer.json", Config{}};
    computer.update([&](Config& config) {
        config.enabled = true;
        config.folders = {home.string()};
    });
    for (const char* name : {"a.png", "a.html", "a.pdf", "a.docx"})
        test_support::write_file(home / name, "x");
    const auto see = [&](std::string_view path) {
        return acts::perform(computer, {{"name", "ComputerSee"}, {"arguments", {{"path", path}}}});
    };
    EXPECT_EQ(see("~/a.png"), acts::fail("Nothing was seen: a.png could not be read as a picture."));
    EXPECT_TRUE(
        see("~/a.html").value("receipt", "").starts_with("Nothing was seen: a.html could not be drawn ("));
    EXPECT_EQ(see("~/a.pdf"), acts::fail("Nothing was seen: a.pdf could not be drawn."));
    EXPECT_EQ(see("~/a.docx"),
              acts::fail(acts::why("no_means", "Nothing was seen: no app on this computer draws a.docx.")));
}

}  // namespace
}  // namespace computer::see
