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
#include "computer/acts/pictures.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/see/export.hpp"
#include "computer/see/libreoffice.hpp"
#include "computer/see/mac.hpp"
#include "computer/see/sheet.hpp"
#include "mac/temporary.hpp"
#include "mac/web_pages.hpp"
#include "support/fake_media.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::see {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Answer;
using namespace std::chrono_literals;

// What the picture tool makes of a picture: the start of a JPEG, which the act only encodes.
const std::string kJpeg = "\xff\xd8\xff\xe0 JFIF page";

// The member's home, granted, with a private temporary folder; the Mac's PDF documents and picture tool are
// fakes, and the stand-in plays the script runner (a document app's export) and Quick Look.
class Pictures : public testing::Test, protected test_support::GrantedHome {
protected:
    Pictures() : GrantedHome({""}) {
        fs::create_directories(temp_);
        fs::permissions(temp_, fs::perms::owner_all);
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
        return agent::perform(computer_, {{"name", "ComputerSee"}, {"arguments", arguments}});
    }
    // The PDF the fake opens: `count` pages of a letter page's size.
    void pages(std::uint32_t count) {
        test_support::FakeDocumentData document;
        document.pages.resize(count);
        pdfs_->document = document;
    }

    const fs::path temp_ = root_ / "tmp";
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = temp_.string(), .shared = root_, .uid = ::geteuid()})};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    test_support::StandIn tools_{{"osascript", "qlmanage", "open"}};
    test_support::Faked<::mac::PdfDocuments, test_support::FakePdfDocuments> pdfs_;
    test_support::Faked<::mac::Pictures, test_support::FakePictures> pictures_;
    test_support::OpenProgram opener_;
    ::mac::Installed<::mac::WebPages> quick_look_{::mac::quick_look()};
};

TEST_F(Pictures, APageOfAPdfIsDrawnFromACopyAndAnsweredInItsOrder) {
    const fs::path plan = file("Plan.pdf", "%PDF-1.4 three pages");
    const Json state = acts::file_state(plan);
    pages(3);
    const Json answer = see({{"path", "~/Plan.pdf"}});

    EXPECT_EQ(base::json::compact(answer).value(),
              R"({"success":true,"receipt":"Looked at page 1 of Plan.pdf (3 pages).",)"
              R"("record":{"act":"look","subject":"Plan.pdf","changed":false},"image":")" +
                  base::base64("jpeg 1082x1400") +
                  R"(","width":1082,"height":1400,"witness":[{"path":"~/Plan.pdf","before":)" +
                  base::json::compact(state).value() + R"(,"after":null}]})");

    // It drew from a copy in the temporary folder, named with a new scratch mark: this program's process id
    // and a new UUID.
    ASSERT_EQ(pdfs_->opened.size(), 1u);
    const fs::path copy = pdfs_->opened[0];
    EXPECT_EQ(copy.parent_path(), temp_);
    const std::string mark = fmt::format("wenlox-see-{}-", ::getpid());
    EXPECT_TRUE(copy.filename().string().starts_with(mark)) << copy;
    EXPECT_EQ(copy.extension(), ".pdf");
    EXPECT_TRUE(base::is_uuid(copy.stem().string().substr(mark.size())));
}

TEST_F(Pictures, PagesAreCountedInTheirKindsWord) {
    file("Plan.pdf", "%PDF");
    file("Deck.key", "keynote");
    const fs::path budget = file("Budget.xlsx", "sheet");
    workspace_->default_for_file[budget] = "/Applications/Numbers.app";
    const Answer exported = {.when = {"app.export"}, .out = "ok", .write = "-1", .file = "%PDF"};
    const struct {
        Json arguments;
        std::uint32_t count;
        std::vector<Answer> answers;
        std::string receipt;  // or the refusal
        bool success;
    } cases[] = {
        {{{"path", "~/Deck.key"}, {"slide", 0}}, 3, {}, "A slide counts from 1.", false},
        {{{"path", "~/Plan.pdf"}, {"slide", 0}}, 3, {}, "A page counts from 1.", false},
        {{{"path", "~/Plan.pdf"}, {"slide", 5}},
         3,
         {},
         "Nothing was seen: Plan.pdf has 3 pages, so there is no page 5.",
         false},
        {{{"path", "~/Plan.pdf"}, {"slide", "2"}}, 3, {}, "Looked at page 1 of Plan.pdf (3 pages).", true},
        {{{"path", "~/Plan.pdf"}, {"slide", 1}}, 1, {}, "Looked at page 1 of Plan.pdf (1 page).", true},
        {{{"path", "~/Plan.pdf"}, {"slide", 2}},
         1,
         {},
         "Nothing was seen: Plan.pdf has 1 page, so there is no page 2.",
         false},
        {{{"path", "~/Budget.xlsx"}, {"slide", 2}},
         4,
         {exported},
         "Looked at page 2 of Budget.xlsx (4 pages), as Numbers draws it.",
         true},
        {{{"path", "~/Budget.xlsx"}, {"slide", 9}},
         4,
         {},
         "Nothing was seen: Budget.xlsx has 4 pages, so there is no page 9.",
         false},
    };
    for (const auto& c : cases) {
        pages(c.count);
        tools_.answer(c.answers);
        const Json answer = see(c.arguments);
        if (c.success) {
            EXPECT_EQ(answer.value("receipt", ""), c.receipt) << c.arguments;
            EXPECT_EQ(answer.value("image", ""), base::base64("jpeg 1082x1400")) << c.arguments;
        } else {
            EXPECT_EQ(answer, acts::fail(c.receipt)) << c.arguments;
        }
    }
}

TEST_F(Pictures, APageThatCannotBeDrawnSaysSo) {
    file("Plan.pdf", "%PDF");
    const std::string not_drawn = "Nothing was seen: Plan.pdf could not be drawn.";
    pdfs_->document = std::nullopt;
    EXPECT_EQ(see({{"path", "~/Plan.pdf"}}), acts::fail(not_drawn));
    EXPECT_EQ(see({{"path", "~/Plan.pdf"}, {"whole", true}}), acts::fail(not_drawn));
    test_support::FakeDocumentData locked;
    locked.locked = true;
    pdfs_->document = locked;
    EXPECT_EQ(see({{"path", "~/Plan.pdf"}}), acts::fail(not_drawn));
    pages(2);
    pdfs_->document->pages[0].drawable = false;
    EXPECT_EQ(see({{"path", "~/Plan.pdf"}}), acts::fail(not_drawn));
    pictures_->encodes = false;
    EXPECT_EQ(see({{"path", "~/Plan.pdf"}, {"slide", 2}}), acts::fail(not_drawn));
    EXPECT_EQ(see({{"path", "~/Plan.pdf"}, {"whole", true}}), acts::fail(not_drawn));
}

TEST_F(Pictures, AWholeDocumentIsOneSheetOfItsFirstPages) {
    file("Long.pdf", "%PDF sixty pages");
    pages(60);
    pdfs_->document->pages[1].drawable = false;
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
    EXPECT_EQ(answer["height"], 7 * 298 + 12 * 8);
    EXPECT_EQ(answer["pages"], 60);
    EXPECT_EQ(answer["drawn"], 48);
    // Every cell is blank and numbered; the page that could not be drawn stays blank.
    ASSERT_EQ(pictures_->sheets.size(), 1u);
    const ::mac::Sheet& sheet = pictures_->sheets[0];
    EXPECT_EQ(sheet.ground, kGround);
    EXPECT_EQ(sheet.blanks.size(), 48u);
    EXPECT_EQ(sheet.tiles.size(), 47u);
    ASSERT_EQ(sheet.labels.size(), 48u);
    EXPECT_EQ(sheet.labels[47].text, "48");
    EXPECT_EQ(sheet.labels[0].size, 16u);

    pages(0);
    EXPECT_EQ(see({{"path", "~/Long.pdf"}, {"whole", true}}),
              acts::fail("Nothing was seen: Long.pdf has no page."));
    pages(1);
    const Json one = see({{"path", "~/Long.pdf"}, {"whole", true}});
    EXPECT_EQ(one["drawn"], 1);
    EXPECT_EQ(one["width"], 1568);
}

TEST(SheetLayout, CellsPlacesAndLabels) {
    // 48 pages lie in 7 × 7 cells of 210 pixels with 16-pixel labels.
    const Layout layout = sheet_layout(60, 48, 1568, 612, 792);
    EXPECT_EQ(layout.n, 48u);
    EXPECT_EQ(layout.columns, 7u);
    EXPECT_EQ(layout.rows, 7u);
    EXPECT_EQ(layout.cell_width, 210u);
    EXPECT_EQ(layout.label, 16u);
    // 210 × 792 / 612 = 271.76…; a 26-pixel strip above each picture.
    EXPECT_EQ(layout.picture_height, 272u);
    EXPECT_EQ(layout.cell_height, 298u);
    EXPECT_EQ(layout.height, 7u * 298 + 12 * 8);
    // The first page at the top left, the eighth starting the second row, the last at the bottom.
    const Cell first = cell_at(layout, 0);
    EXPECT_EQ(std::tie(first.x, first.y, first.label_x, first.label_y), std::tuple(12u, 12u + 26, 14u, 16u));
    EXPECT_EQ(cell_at(layout, 7).x, 12u);
    EXPECT_EQ(cell_at(layout, 7).y, 12u + 310 + 26);
    EXPECT_EQ(cell_at(layout, 47).x, 12u + 5 * 222);
    EXPECT_EQ(cell_at(layout, 47).y, 12u + 6 * 310 + 26);

    // One page fills one cell 1544 pixels wide.
    const Layout one = sheet_layout(1, 48, 1568, 800, 600);
    EXPECT_EQ(std::tie(one.n, one.columns, one.rows, one.cell_width), std::tuple(1u, 1u, 1u, 1544u));
    EXPECT_EQ(one.picture_height, 1158u);
    EXPECT_EQ(one.label, 110u);
    EXPECT_EQ(one.height, 1158u + 120 + 24);

    // Labels are never smaller than 16 pixels, and pages are centred in their cell.
    EXPECT_EQ(sheet_layout(64, 64, 8 * 231 + 12 * 9, 1, 1).label, 17u);
    const Layout two = sheet_layout(2, 48, 1568, 612, 792);
    const Fitted portrait = fitted(two, 612, 792);
    EXPECT_EQ(std::tie(portrait.width, portrait.height, portrait.dx, portrait.dy),
              std::tuple(two.cell_width, two.picture_height, 0u, 0u));
    Layout cell;
    cell.cell_width = 210;
    cell.picture_height = 272;
    const Fitted wide = fitted(cell, 792, 612);
    EXPECT_EQ(std::tie(wide.width, wide.height, wide.dx, wide.dy), std::tuple(210u, 162u, 0u, 55u));
    // A page so wide that the first page's height rounds to nothing still has a picture one pixel high.
    EXPECT_EQ(sheet_layout(1, 48, 1568, 10000, 1).picture_height, 1u);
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
    const fs::path photo = file("photo.png", "png bytes");
    file("page.html", "<p>hi</p>");
    file("notes.txt", "words");
    pictures_->jpeg_answer = kJpeg;
    // Quick Look leaves its drawing.
    tools_.answer({{.write = "-o/page.html.png", .file = "png"}});

    for (const bool whole : {false, true}) {
        const Json answer = see({{"path", "~/photo.png"}, {"whole", whole}});
        EXPECT_EQ(answer.value("receipt", ""), "Looked at photo.png.");
        EXPECT_FALSE(answer.contains("width"));
        EXPECT_EQ(answer.value("image", ""), base::base64(kJpeg));
    }
    ASSERT_EQ(pictures_->asked.size(), 2u);
    EXPECT_EQ(pictures_->asked[0].file, photo);
    EXPECT_EQ(pictures_->asked[0].scaling.longest, 1400u);
    EXPECT_EQ(pictures_->asked[0].scaling.most_pixels, acts::kMostPixels);

    const Json page = see({{"path", "~/page.html"}});
    EXPECT_EQ(
        page.value("receipt", ""),
        "Looked at page.html, drawn by this computer with no script running; the top of a long page is what "
        "shows.");
    EXPECT_FALSE(page.contains("height"));
    const auto drawn = tools_.calls().back();
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[0], "-t");
    EXPECT_EQ(drawn[2], "1400");
    EXPECT_TRUE(fs::path{drawn[4]}.filename().string().starts_with("wenlox-see-"));
    EXPECT_EQ(pictures_->asked.back().file, fs::path{drawn[4]} / "page.html.png");
    EXPECT_EQ(pictures_->asked.back().scaling.longest, 0u);

    EXPECT_EQ(see({{"path", "~/page.html"}, {"whole", true}}), acts::fail(kOnlyWhole));
    EXPECT_EQ(see({{"path", "~/notes.txt"}}), acts::fail(kOnlyOnePage));
    EXPECT_EQ(see({{"path", "~/notes.txt"}, {"whole", true}}), acts::fail(kOnlyWhole));
    EXPECT_TRUE(std::string{kOnlyOnePage}.contains("AppSee"));
    EXPECT_EQ(see({{"path", "~/../elsewhere.png"}}).value("success", true), false);
}

TEST_F(Pictures, EveryWayADrawingFailsLeavesNoScratch) {
    file("photo.png", "png bytes");
    file("page.html", "<p>hi</p>");
    using ::mac::Unread;
    for (const Unread why : {Unread::not_a_picture, Unread::too_large, Unread::broken}) {
        pictures_->jpeg_answer = std::unexpected(::mac::PictureFailure{.why = why});
        EXPECT_EQ(see({{"path", "~/photo.png"}}),
                  acts::fail("Nothing was seen: photo.png could not be read as a picture."));
        // Quick Look's status is not looked at; a drawing that does not turn into a JPEG is.
        tools_.answer({{.exit = 1}});
        EXPECT_EQ(see({{"path", "~/page.html"}}),
                  acts::fail("Nothing was seen: page.html could not be drawn."));
    }
    pictures_->jpeg_answer = std::string{};
    EXPECT_EQ(see({{"path", "~/photo.png"}}),
              acts::fail("Nothing was seen: photo.png could not be read as a picture."));
    // Not read in time, for want of a free reader: nothing is said of the picture.
    pictures_->jpeg_answer = std::unexpected(::mac::PictureFailure{.why = Unread::late});
    EXPECT_EQ(see({{"path", "~/photo.png"}}), acts::fail("The app did not answer in time."));
    for (const auto& name : test_support::names_in(temp_))
        EXPECT_FALSE(name.starts_with("wenlox-see-")) << name;
}

TEST_F(Pictures, QuickLookPastItsTimeIsStoppedAndItsFolderRemoved) {
    const fs::path page = file("page.html", "<p>hi</p>");
    tools_.answer({{.hang = true}});
    EXPECT_EQ(mac::drawn_page(acts::Handed::own(page), "page.html", {home_.string()}, 200ms),
              std::unexpected("Nothing was seen: page.html took too long to draw."));
    EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
}

// Nothing is faked here: files that are not what their names say are refused by the real picture tool, PDF
// documents and LibreOffice, Quick Look cannot start, and without LibreOffice no document app is found.
class PicturesOnThisBuild : public testing::Test, protected test_support::GrantedHome {
protected:
    PicturesOnThisBuild() : GrantedHome({""}) {}
    // The LibreOffice it drew in ends with it.
    ~PicturesOnThisBuild() override { libreoffice::rest(); }
};

TEST_F(PicturesOnThisBuild, FilesThatAreNotWhatTheyClaimAreRefused) {
    for (const char* name : {"a.png", "a.html", "a.pdf"})
        test_support::write_file(home_ / name, "x");
    // The start of a zip archive and no more: plain words would be drawn as a page of text.
    test_support::write_file(home_ / "a.docx", std::string{"PK\x03\x04 cut short"});
    const auto see = [&](std::string_view path) {
        return agent::perform(computer_, {{"name", "ComputerSee"}, {"arguments", {{"path", path}}}});
    };
    EXPECT_EQ(see("~/a.png"), acts::fail("Nothing was seen: a.png could not be read as a picture."));
    EXPECT_TRUE(
        see("~/a.html").value("receipt", "").starts_with("Nothing was seen: a.html could not be drawn ("));
    EXPECT_EQ(see("~/a.pdf"), acts::fail("Nothing was seen: a.pdf could not be drawn."));
    EXPECT_EQ(
        see("~/a.docx"),
        acts::fail("Nothing was seen: LibreOffice wrote no picture of a.docx. It may have a problem with "
                   "the file \u2014 opened there, a file it has to repair says so. Its words can still "
                   "be read (ComputerReadFile); say that you have not seen how it looks."));
    base::tools::Pointed no_soffice{"soffice", ""};
    EXPECT_EQ(see("~/a.docx"),
              acts::fail(acts::why("no_means", "Nothing was seen: no app on this computer draws a.docx.")));
}

}  // namespace
}  // namespace computer::see
