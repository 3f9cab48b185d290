#include "computer/pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/kept.hpp"
#include "computer/scripts/pdf.hpp"
#include "support/stand_ins.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;

const std::string kHead =
    "A PDF of 2 pages, its words page by page; a page marked (recognised) has no text of its own, and its "
    "words "
    "were recognised from how it looks, on this Mac \u2014 they can hold a mistake. Nothing of it left the "
    "Mac.";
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

// A page entry of the script's answer with its own text.
Json page(int n, std::string text) {
    return {{"n", n}, {"text", std::move(text)}};
}

// The script's read answer.
Json answer_of(int count, Json pages, Json next = nullptr, Json more = Json::object()) {
    Json out = {{"count", count},          {"pages", std::move(pages)}, {"next", std::move(next)},
                {"fields", Json::array()}, {"languages", {"en-US"}},    {"missing", Json::array()},
                {"encrypted", false}};
    for (auto& [key, value] : more.items())
        out[key] = value;
    return out;
}

// A member's home holding Plan.pdf; `osascript` is the stand-in.
class PdfReading : public testing::Test {
protected:
    PdfReading() {
        computer_.update([this](Config& config) {
            config.enabled = true;
            config.folders = {home_.string()};
        });
        plan_ = test_support::write_file(home_ / "Plan.pdf", "%PDF bytes");
    }
    void says(const Json& out) { stand_in_.answer({{.out = out.dump()}}); }
    std::expected<Json, std::string> reads(std::uint64_t offset = 0, std::string_view path = "~/Plan.pdf") {
        return read(computer_, computer_.snapshot().folders, path, offset);
    }
    std::optional<std::string> known() const { return computer_.read().find(plan_.string()); }

    test_support::TempDir dir_;
    const fs::path home_ = fs::canonical(dir_.path());
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    Computer computer_{home_ / "computer.json", Config{}};
    fs::path plan_;
    test_support::StandIn stand_in_{{"osascript"}};
};

TEST_F(PdfReading, TheProgramCarriesTheRecognitionPartThenThePdfPart) {
    const std::string vision =
        test_support::read_file(fs::path{WENLOX_SOURCE} / "src/computer/scripts/vision.js");
    const std::string part = test_support::read_file(fs::path{WENLOX_SOURCE} / "src/computer/scripts/pdf.js");
    EXPECT_TRUE(scripts::pdf.starts_with(vision));
    EXPECT_TRUE(scripts::pdf.ends_with(part));
}

TEST_F(PdfReading, AllPagesWithTextAreReadRecordedAndWitnessed) {
    says(answer_of(2, {page(1, "Title"), page(2, "  Body  ")}));
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(stand_in_.calls(),
              (std::vector<std::vector<std::string>>{
                  {"-l", "JavaScript", "-e", std::string(scripts::pdf), "read", plan_.string(), "0", "45"}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "content", "note", "witness"}));
    EXPECT_EQ((*answer)["receipt"], "Read Plan.pdf, on this Mac.");
    EXPECT_EQ((*answer)["content"], "[page 1]\nTitle\n\n[page 2]\nBody");
    EXPECT_EQ((*answer)["note"], kHead + kChange + kSee);
    EXPECT_TRUE(known());
}

TEST_F(PdfReading, PagesWithoutTextAreRecognisedOrSaidToBePictures) {
    says(answer_of(3, {{{"n", 1}, {"lines", Json::parse(R"([{"t":"b","x":0.5,"y":0.5,"h":0.1},
                                                             {"t":"a","x":0.1,"y":0.5,"h":0.1}])")}},
                       {{"n", 2}, {"lines", Json::parse(R"([{"t":" "}])")}},
                       {{"n", 3}, {"text", 5}}}));
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["content"],
              "[page 1] (recognised)\na  b\n\n"
              "[page 2]\n(no words on this page \u2014 it is a picture; See(address, part=2) shows it)\n\n"
              "[page 3]\n(no words on this page \u2014 it is a picture; See(address, part=3) shows it)");
}

TEST_F(PdfReading, PortionsCarryPagingKeys) {
    struct Case {
        const char* what;
        std::uint64_t offset;
        Json said;
        Json keys;               // the paging keys expected, in order
        std::size_t length = 0;  // of the content, when it matters
    };
    const std::string big(150'000, 'x');
    const std::string sixty(60'000, 'y');
    const std::vector<Case> cases = {
        {"offset 5 of 7 to the end", 5, answer_of(7, {page(6, "six"), page(7, "seven")}),
         Json::parse(R"({"truncated":true,"offset":5,"total_pages":7,
                        "message":"Showing pages 6\u20137 of 7 (the end of the file)."})")},
        {"the script stopped early", 0, answer_of(7, {page(1, "one")}, 1),
         Json::parse(
             R"({"truncated":true,"offset":0,"total_pages":7,"message":"Showing pages 1\u20131 of 7. This is a PORTION of the file, not all of it \u2014 do not answer as though you have seen the rest. To continue, call Read again with offset=1.","next_offset":1})")},
        {"pages of 60,000 characters", 0, answer_of(3, {page(1, sixty), page(2, sixty), page(3, sixty)}),
         Json::parse(
             R"({"truncated":true,"offset":0,"total_pages":3,"message":"Showing pages 1\u20131 of 3. This is a PORTION of the file, not all of it \u2014 do not answer as though you have seen the rest. To continue, call Read again with offset=1.","next_offset":1})"),
         9 + 60'000},
        {"a first page of 150,000 characters", 0, answer_of(2, {page(1, big), page(2, "two")}),
         Json::parse(
             R"({"truncated":true,"offset":0,"total_pages":2,"message":"Showing pages 1\u20131 of 2. This is a PORTION of the file, not all of it \u2014 do not answer as though you have seen the rest. To continue, call Read again with offset=1.","next_offset":1})"),
         100'000 + 37},
    };
    for (const auto& c : cases) {
        says(c.said);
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
    says(answer_of(2, {page(1, big), page(2, "two")}));
    const std::string content = (*reads())["content"];
    EXPECT_EQ(content,
              "[page 1]\n" + std::string(100'000 - 9, 'x') + "\n(the rest of this page is not shown)");
}

TEST_F(PdfReading, TheNoteSaysWhatThePdfHolds) {
    Json fields = Json::array();
    for (int i = 1; i <= 130; ++i)
        fields.push_back({{"name", "f" + std::to_string(i)}, {"kind", "text"}, {"value", ""}});
    says(answer_of(1, {page(1, "one")}, nullptr,
                   {{"encrypted", true}, {"fields", fields}, {"missing", {"ko-KR", "en-US"}}}));
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    std::string lines;
    for (int i = 1; i <= 100; ++i)
        lines += "\n- field:f" + std::to_string(i) + " (text): (empty)";
    EXPECT_EQ(
        (*answer)["note"],
        "A PDF of 1 page, its words page by page; a page marked (recognised) has no text of its own, and its "
        "words were recognised from how it looks, on this Mac \u2014 they can hold a mistake. Nothing of it "
        "left the Mac. Its maker protected it (it is encrypted), so it is read and not changed here. Its "
        "form's fields, each set by its name with anchor={'at': 'field:<name>'} and new_string (a checkbox "
        "takes on or off; one of several takes one of them). A signature is never placed: that is theirs." +
            lines + "\n(and 30 more fields)" + kSee +
            " This Mac's text recognition has no Korean (macOS 13 and later have it), so Korean words in it "
            "are not read.");
}

TEST_F(PdfReading, ARefusedReadSaysWhyWithoutWitnessOrRecord) {
    fs::create_directory(home_ / "Scans.pdf");
    struct Case {
        std::string out;
        std::uint64_t offset;
        std::string path;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {answer_of(7, Json::array()).dump(), 7, "~/Plan.pdf",
         "Nothing was read: Plan.pdf has 7 pages, and offset=7 is past its last."},
        {answer_of(1, Json::array()).dump(), 1, "~/Plan.pdf",
         "Nothing was read: Plan.pdf has 1 page, and offset=1 is past its last."},
        {R"({"locked":true})", 0, "~/Plan.pdf",
         "Nothing was read: Plan.pdf is locked with a password \u2014 they open it in their PDF app."},
        {R"({"failed":null})", 0, "~/Plan.pdf", "Nothing was read: Plan.pdf could not be opened as a PDF."},
        {"[1, 2]", 0, "~/Plan.pdf", "macOS did not answer in a way wenlox could read."},
        {"", 0, "~/Scans.pdf", "Scans.pdf is a folder, not a PDF."},
    };
    for (const auto& c : cases) {
        stand_in_.answer({{.out = c.out}});
        const auto answer = reads(c.offset, c.path);
        ASSERT_FALSE(answer) << c.refusal;
        EXPECT_EQ(answer.error(), c.refusal);
    }
    EXPECT_FALSE(known());
}

TEST_F(PdfReading, TheDispatcherAndTheKeptReaderComeHereAndOnlyTheActIsRecorded) {
    says(answer_of(3, {page(3, "three")}));
    const auto kept = kept::pdf_at(computer_, plan_, 2);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ((*kept)["content"], "[page 3]\nthree");
    EXPECT_FALSE(kept->contains("witness"));
    EXPECT_FALSE(known());

    const Json answer = acts::perform(
        computer_, {{"name", "ComputerReadFile"}, {"arguments", {{"path", plan_.string()}, {"offset", 2}}}});
    EXPECT_EQ(answer["offset"], 2);
    EXPECT_EQ(stand_in_.calls().back().at(6), "2");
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

// This build has no osascript: the runner's words are the answer.
TEST(PdfHere, WithoutTheScriptRunnerNothingIsRead) {
    test_support::TempDir dir;
    const fs::path home = fs::canonical(dir.path());
    const fs::path plan = test_support::write_file(home / "Plan.pdf", "bytes");
    Computer computer{home / "computer.json", Config{}};
    const auto answer = read_at(computer, plan, 0);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Could not reach the app: ")) << answer.error();
}

}  // namespace
}  // namespace computer::pdf
