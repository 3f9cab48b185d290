#include "computer/pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "computer/acts/pictures.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/kept.hpp"
#include "computer/pdf/edit.hpp"
#include "computer/pdf/pages.hpp"
#include "support/fake_media.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;

const std::string kHead =
    "A PDF of 2 pages, its words page by page; a page marked (recognised) has no text of its own, and its "
    "words were recognised from how it looks, by tesseract on this computer \u2014 they can hold a mistake. "
    "Nothing of it left this computer.";
const std::string kChange =
    " Change it IN PLACE with Edit(address, edits=[\u2026]) \u2014 each step names a page by its number as "
    "you "
    "read it: {'op': 'rotate_page', 'at': 'page 2', 'by': 90} turns it clockwise (90, 180 or 270); {'at': "
    "'page "
    "3', 'new_string': ''} removes it ('pages 3-5' several); {'op': 'move_page', 'at': 'page 4', 'to': 2} "
    "moves "
    "it; {'op': 'insert_pages', 'after': 'page 2', 'from': '~/\u2026/other.pdf', 'pages': '1-3'} puts in "
    "pages "
    "of another PDF on their computer ('page 0' is the front; no 'pages' puts in all of it). Several steps "
    "go in "
    "one `edits`, and a refused one changes nothing.";
const std::string kSee = " To see how a page looks \u2014 a scan, a form, a chart \u2014 See(address, part).";

// A scan of a letter page, at 200 dots per inch.
const ::mac::PdfImage kScan{.width = 1700, .height = 2200};

// A document whose pages hold these texts, each over a scan of itself.
test_support::FakeDocumentData document_of(std::vector<std::string> texts) {
    test_support::FakeDocumentData document;
    for (auto& text : texts)
        document.pages.push_back({.text = std::move(text), .images = std::vector{kScan}});
    return document;
}

// A member's home holding Plan.pdf; the Mac's PDF documents, picture tool and text recognition are fakes.
class PdfReading : public testing::Test, protected test_support::GrantedHome {
protected:
    PdfReading() : GrantedHome({""}) { plan_ = test_support::write_file(home_ / "Plan.pdf", "%PDF bytes"); }
    void holds(test_support::FakeDocumentData document) { pdfs_->document = std::move(document); }
    std::expected<Json, std::string> reads(std::uint64_t offset = 0, std::string_view path = "~/Plan.pdf") {
        return read(computer_, computer_.snapshot().folders, path, offset);
    }
    std::optional<std::string> known() const { return computer_.read().find(plan_.string()); }

    fs::path plan_;
    test_support::Faked<::mac::PdfDocuments, test_support::FakePdfDocuments> pdfs_;
    test_support::Faked<::mac::TextRecognition, test_support::FakeTextRecognition> recognition_;
};

// The Mac's words for where a PDF is read and changed, and this computer's, where tesseract recognises the
// words of a page and qpdf writes a change; the tests below read this build's.
TEST(PdfWords, TheMacsWordsStandBesideThisComputers) {
    const struct {
        base::Worded kept;
        base::Worded expected;
    } cases[] = {
        {kDidNotAnswers,
         {"macOS did not answer in a way wenlox could read.",
          "The change to the PDF was not given in a way wenlox could read."}},
        {kNoteHeads,
         {"A PDF of {} page{}, its words page by page; a page marked (recognised) has no text of its own, "
          "and its words were recognised from how it looks, on this Mac \u2014 they can hold a mistake. "
          "Nothing of it left the Mac.",
          "A PDF of {} page{}, its words page by page; a page marked (recognised) has no text of its own, "
          "and its words were recognised from how it looks, by tesseract on this computer \u2014 they can "
          "hold a mistake. Nothing of it left this computer."}},
        {kReads, {"Read {}, on this Mac.", "Read {}, on this computer."}},
        {kChangeds,
         {"Changed {} on their computer, on this Mac. {}{}", "Changed {} on their computer. {}{}"}},
        {kNoAccessibilities,
         {"Nothing was changed: without Accessibility wenlox cannot tell whether {} is open with unsaved "
          "changes in a program.",
          "Nothing was changed: without the desktop's accessibility bus wenlox cannot tell whether {} is "
          "open with unsaved changes in a program."}},
        {kNotWrittens,
         {"Nothing was changed: macOS could not write {} with the change.",
          "Nothing was changed: {} could not be written with the change."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, c.expected) << c.expected.on_mac;
}

TEST_F(PdfReading, AllPagesWithTextAreReadRecordedAndWitnessed) {
    holds(document_of({"Title of the plan, page one", "  Body of the plan, page two  "}));
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(pdfs_->opened, std::vector<fs::path>{plan_});
    EXPECT_TRUE(recognition_->asked.empty());
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "content", "note", "witness"}));
    EXPECT_EQ((*answer)["receipt"], "Read Plan.pdf, on this computer.");
    EXPECT_EQ((*answer)["content"],
              "[page 1]\nTitle of the plan, page one\n\n[page 2]\nBody of the plan, page two");
    EXPECT_EQ((*answer)["note"], kHead + kChange + kSee);
    EXPECT_TRUE(known());
}

TEST_F(PdfReading, PagesWithTooLittleTextAndNoPictureWorthReadingAreReadAsTheirText) {
    auto document = document_of({"Agenda", "", "Thanks", "Q&A", "Total 12"});
    // Only the last page holds a picture that could hold a line of words.
    const std::vector<::mac::PdfImage> images[] = {
        {},                                                          // lines and shapes alone
        {},                                                          // a blank page
        {{.width = 15, .height = 400}},                              // a rule
        {{.width = 40, .height = 40}, {.width = 63, .height = 30}},  // icons
        {{.width = 64, .height = 16}},                               // a word
    };
    for (std::size_t i = 0; i < std::size(images); ++i)
        document.pages[i].images = images[i];
    holds(document);
    recognition_->lines =
        std::vector<::mac::TextLine>{{.text = "Total 12 dollars", .x = 0.5, .y = 0.5, .h = 0.1}};
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(recognition_->asked.size(), 1u);
    EXPECT_EQ((*answer)["content"],
              "[page 1]\nAgenda\n\n"
              "[page 2]\n(no words on this page \u2014 it is a picture; See(address, part=2) shows it)\n\n"
              "[page 3]\nThanks\n\n[page 4]\nQ&A\n\n[page 5] (recognised)\nTotal 12 dollars");
}

TEST_F(PdfReading, PagesWithTooLittleTextAreRecognisedOrSaidToBePictures) {
    // 15 visible characters are too few, 16 are enough; eight emoji are sixteen UTF-16 units.
    auto document =
        document_of({" a b c d e f g h i j k l m n o ", "a b c d e f g h i j k l m n o p",
                     "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
                     "own text here", ""});
    document.pages[4].drawable = false;
    document.pages[0].box = {.width = 612, .height = 792, .rotation = 90};
    holds(document);
    recognition_->lines = std::vector<::mac::TextLine>{{.text = "b", .x = 0.5, .y = 0.5, .h = 0.1},
                                                       {.text = "a", .x = 0.1, .y = 0.5, .h = 0.1}};
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["content"],
              "[page 1]\na b c d e f g h i j k l m n o\n\n"
              "[page 2]\na b c d e f g h i j k l m n o p\n\n"
              "[page 3]\n\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\n\n"
              "[page 4]\nown text here\n\n"
              "[page 5]\n(no words on this page \u2014 it is a picture; See(address, part=5) shows it)");
    // Page 1 and page 4 were drawn and read, in English and Korean; the recognised "ab" is shorter than
    // their own text, so both keep it. Page 5 could not be drawn.
    EXPECT_EQ(recognition_->asked.size(), 2u);

    holds(document_of({"", "", "x"}));
    recognition_->lines = std::vector<::mac::TextLine>{};
    const auto nothing = reads();
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ((*nothing)["content"],
              "[page 1]\n(no words on this page \u2014 it is a picture; See(address, part=1) shows it)\n\n"
              "[page 2]\n(no words on this page \u2014 it is a picture; See(address, part=2) shows it)\n\n"
              "[page 3]\nx");
    recognition_->lines = std::vector<::mac::TextLine>{{.text = "recognised", .x = 0.5, .y = 0.5, .h = 0.1},
                                                       {.text = "the", .x = 0.1, .y = 0.5, .h = 0.1}};
    const auto recognised = reads();
    ASSERT_TRUE(recognised) << recognised.error();
    EXPECT_TRUE((*recognised)["content"].get<std::string>().starts_with(
        "[page 1] (recognised)\nthe  recognised\n\n"));
}

TEST_F(PdfReading, PortionsCarryPagingKeys) {
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::vector<std::string> pages;
        Json keys;               // the paging keys expected, in order
        std::size_t length = 0;  // of the content, when it matters
    };
    const std::string big(150'000, 'x');
    const std::string sixty(60'000, 'y');
    const std::vector<std::string> seven = {
        "one of seven pages",  "two of seven pages", "three of seven pages", "four of seven pages",
        "five of seven pages", "six of seven pages", "seven of seven pages"};
    const std::vector<Case> cases = {
        {"offset 0 that fits", 0, seven, Json::object()},
        {"offset 5 of 7 to the end", 5, seven, Json::parse(R"({"truncated":true,"offset":5,"total_pages":7,
                        "message":"Showing pages 6\u20137 of 7 (the end of the file)."})")},
        {"pages of 60,000 characters",
         0,
         {sixty, sixty, sixty},
         Json::parse(
             R"({"truncated":true,"offset":0,"total_pages":3,"message":"Showing pages 1\u20131 of 3. This is a PORTION of the file, not all of it \u2014 do not answer as though you have seen the rest. To continue, call Read again with offset=1.","next_offset":1})"),
         9 + 60'000},
        {"a first page of 150,000 characters",
         0,
         {big, "two of two pages here"},
         Json::parse(
             R"({"truncated":true,"offset":0,"total_pages":2,"message":"Showing pages 1\u20131 of 2. This is a PORTION of the file, not all of it \u2014 do not answer as though you have seen the rest. To continue, call Read again with offset=1.","next_offset":1})"),
         100'000 + 37},
    };
    for (const auto& c : cases) {
        holds(document_of(c.pages));
        const auto answer = reads(c.offset);
        ASSERT_TRUE(answer) << c.what << ": " << answer.error();
        Json paging = Json::object();
        for (const auto& [key, value] : answer->items())
            if (key != "success" && key != "receipt" && key != "content" && key != "note" && key != "witness")
                paging[key] = value;
        EXPECT_EQ(paging, c.keys) << c.what;
        if (c.length) {
            EXPECT_EQ((*answer)["content"].get<std::string>().size(), c.length) << c.what;
        }
    }
    holds(document_of({big, "two of two pages here"}));
    const std::string content = (*reads())["content"];
    EXPECT_EQ(content,
              "[page 1]\n" + std::string(100'000 - 9, 'x') + "\n(the rest of this page is not shown)");
}

TEST(PdfRead, StartsNoNewPageOnceItsBudgetIsSpent) {
    test_support::Faked<::mac::PdfDocuments, test_support::FakePdfDocuments> pdfs;
    test_support::Faked<::mac::TextRecognition, test_support::FakeTextRecognition> recognition;
    base::ManualClock clock;
    auto document = document_of(std::vector<std::string>(10, "a page of its own words"));
    // Each page takes 20 seconds: the fourth starts 60 seconds in, past the 45.
    document.on_text = [&](std::uint32_t) { clock.advance(std::chrono::seconds{20}); };
    pdfs->document = document;
    const Json read = read_document("/any.pdf", 2, clock);
    EXPECT_EQ(read["count"], 10);
    EXPECT_EQ(read["pages"].size(), 3u);
    EXPECT_EQ(read["pages"][0]["n"], 3);
    EXPECT_EQ(read["next"], 5);
    // One page is always read, however long it takes; a start past the end reads none.
    document.on_text = [&](std::uint32_t) { clock.advance(std::chrono::minutes{5}); };
    pdfs->document = document;
    const Json slow = read_document("/any.pdf", 0, clock);
    EXPECT_EQ(slow["pages"].size(), 1u);
    EXPECT_EQ(slow["next"], 1);
    const Json past = read_document("/any.pdf", 10, clock);
    EXPECT_EQ(past["pages"], Json::array());
    EXPECT_EQ(past["next"], nullptr);
}

TEST(PdfRead, TheFormsFieldsAreItsWidgetsByName) {
    using W = ::mac::PdfWidget;
    test_support::FakeDocument document{
        {.pages = {
             {.widgets =
                  {W{.type = "/Tx", .name = "Name", .value = "Ann"},
                   W{.type = "/Btn", .name = "Pay", .control = "radio", .state_name = "Card"},
                   W{.type = "/Btn", .name = "Pay", .control = "radio", .on = true, .state_name = "Cash"},
                   W{.type = "/Btn", .name = "Pay", .control = "radio", .state_name = "Card"},
                   W{.type = "", .name = "Loose"}}},
             {.widgets =
                  {W{.type = "/Btn", .name = "Agree", .control = "checkbox"},
                   W{.type = "/Ch", .name = "Size", .value = "M", .choices = {"S", "M"}},
                   W{.type = "/Sig", .name = "Sign"}, W{.type = "/Tx", .name = "Ref", .read_only = true},
                   W{.type = "/Btn", .name = "Send", .control = "button"}, W{.type = "/Foo", .name = "Odd"},
                   W{.type = "/Btn", .name = "Done", .control = "checkbox", .on = true, .state_name = "On"}}},
         }}};
    EXPECT_EQ(fields_of(document), Json::parse(R"([
        {"name":"Name","kind":"text","page":1,"value":"Ann","options":[],"readonly":false},
        {"name":"Pay","kind":"radio","page":1,"value":"Cash","options":["Card","Cash"],"readonly":false},
        {"name":"Agree","kind":"checkbox","page":2,"value":"off","options":["Yes"],"readonly":false},
        {"name":"Size","kind":"choice","page":2,"value":"M","options":["S","M"],"readonly":false},
        {"name":"Sign","kind":"signature","page":2,"value":"","options":[],"readonly":false},
        {"name":"Ref","kind":"text","page":2,"value":"","options":[],"readonly":true},
        {"name":"Send","kind":"button","page":2,"value":"","options":[],"readonly":false},
        {"name":"Odd","kind":"button","page":2,"value":"","options":[],"readonly":false},
        {"name":"Done","kind":"checkbox","page":2,"value":"on","options":["On"],"readonly":false}])"));
}

TEST(PdfRead, APageIsDrawnWithItsLongerEdgeAt2400PixelsTurnedPagesSwapped) {
    const auto size = [](double width, double height, int rotation) {
        return acts::drawn_size({.width = width, .height = height, .rotation = rotation}, kDrawnEdge);
    };
    EXPECT_EQ(size(612, 792, 0), std::pair(1855u, 2400u));
    EXPECT_EQ(size(612, 792, 90), std::pair(2400u, 1855u));
    EXPECT_EQ(size(612, 792, 180), std::pair(1855u, 2400u));
    EXPECT_EQ(size(0, 0, 0), std::pair(1u, 1u));
    EXPECT_EQ(size(10000, 1, 0), std::pair(2400u, 1u));
    EXPECT_EQ(visible_units(" a\tb\u00a0c\u3000 "), 3u);
    EXPECT_EQ(visible_units("\U0001F600\u00e9"), 3u);
}

TEST_F(PdfReading, TheNoteSaysWhatThePdfHolds) {
    auto document = document_of({"the only page of it"});
    document.encrypted = true;
    for (int i = 1; i <= 130; ++i)
        document.pages[0].widgets.push_back({.type = "/Tx", .name = "f" + std::to_string(i)});
    holds(document);
    recognition_->supported_languages = {"en-US"};
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    std::string lines;
    for (int i = 1; i <= 100; ++i)
        lines += "\n- field:f" + std::to_string(i) + " (text): (empty)";
    EXPECT_EQ(
        (*answer)["note"],
        "A PDF of 1 page, its words page by page; a page marked (recognised) has no text of its own, and its "
        "words were recognised from how it looks, by tesseract on this computer \u2014 they can hold a "
        "mistake. Nothing of it left this computer. Its maker protected it (it is encrypted), so it is read "
        "and not changed here. Its "
        "form's fields, each set by its name with anchor={'at': 'field:<name>'} and new_string (a checkbox "
        "takes on or off; one of several takes one of them). A signature is never placed: that is theirs." +
            lines + "\n(and 30 more fields)" + kSee +
            " This computer's text recognition has no Korean (its tesseract has no Korean data installed), "
            "so Korean words in it are not read.");
}

TEST_F(PdfReading, ARefusedReadSaysWhyWithoutWitnessOrRecord) {
    fs::create_directory(home_ / "Scans.pdf");
    auto locked = document_of({"never read"});
    locked.locked = true;
    struct Case {
        std::optional<test_support::FakeDocumentData> document;
        std::uint64_t offset;
        std::string path;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {document_of(std::vector<std::string>(7, "seven pages")), 7, "~/Plan.pdf",
         "Nothing was read: Plan.pdf has 7 pages, and offset=7 is past its last."},
        {document_of({"one page"}), 1, "~/Plan.pdf",
         "Nothing was read: Plan.pdf has 1 page, and offset=1 is past its last."},
        {locked, 0, "~/Plan.pdf",
         "Nothing was read: Plan.pdf is locked with a password \u2014 they open it in their PDF app."},
        {std::nullopt, 0, "~/Plan.pdf", "Nothing was read: Plan.pdf could not be opened as a PDF."},
        {document_of({"x"}), 0, "~/Scans.pdf", "Scans.pdf is a folder, not a PDF."},
    };
    for (const auto& c : cases) {
        pdfs_->document = c.document;
        const auto answer = reads(c.offset, c.path);
        ASSERT_FALSE(answer) << c.refusal;
        EXPECT_EQ(answer.error(), c.refusal);
    }
    EXPECT_FALSE(known());
}

TEST_F(PdfReading, TheDispatcherAndTheKeptReaderComeHereAndOnlyTheActIsRecorded) {
    holds(document_of({"one of three pages", "two of three pages", "three of three pages"}));
    const auto kept = kept::pdf_at(computer_, plan_, 2);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ((*kept)["content"], "[page 3]\nthree of three pages");
    EXPECT_FALSE(kept->contains("witness"));
    EXPECT_FALSE(known());

    const Json answer = agent::perform(
        computer_, {{"name", "ComputerReadFile"}, {"arguments", {{"path", plan_.string()}, {"offset", 2}}}});
    EXPECT_EQ(answer["offset"], 2);
    EXPECT_EQ(answer["content"], "[page 3]\nthree of three pages");
    EXPECT_TRUE(known());
}

TEST(PdfFieldLine, EachKindAsTheFormListsIt) {
    struct Case {
        Json field;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{{"name", "Name"}, {"kind", "text"}, {"value", "Ann"}}, "- field:Name (text): \"Ann\""},
        {{{"name", "Note"}, {"kind", "text"}, {"value", ""}, {"readonly", true}},
         "- field:Note (text, read-only): (empty)"},
        {{{"name", "Odd"}}, "- field:Odd (): (empty)"},
        {{{"name", "Size"}, {"kind", "choice"}, {"options", {"S", 3, "M"}}, {"value", "M"}},
         "- field:Size (one of S, M): \"M\""},
        {{{"name", "Free"}, {"kind", "choice"}, {"options", Json::array()}, {"value", "x"}},
         "- field:Free (choice): \"x\""},
        {{{"name", "Pay"},
          {"kind", "radio"},
          {"options", {"Card", "Cash"}},
          {"value", ""},
          {"readonly", true}},
         "- field:Pay (one of Card, Cash, read-only): (empty)"},
        {{{"name", "Go"}, {"kind", "button"}}, "- field:Go (a button, not a value)"},
        {{{"name", "Agree"}, {"kind", "checkbox"}, {"value", "on"}}, "- field:Agree (checkbox): \"on\""},
        {{{"name", "Sign"}, {"kind", "signature"}, {"value", "x"}},
         "- field:Sign (signature): never filled by wenlox"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field_line(c.field), c.line);
}

}  // namespace
}  // namespace computer::pdf
