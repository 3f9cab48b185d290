// The `wenlox` program itself changing PDFs in place on a desktop with an accessibility bus (which tells it
// that no app holds them), against a loopback executor: a PDF read and then changed in one edit of several
// steps, the file as written read back by poppler; and the PDFs it refuses, each left byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "mac/pdf_documents.hpp"
#include "support/executor.hpp"
#include "support/media_files.hpp"
#include "support/paired_program.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr auto kPdfAnswersWithin = 60s;

Json pdf_act(std::string_view name, Json arguments) {
    return {{"name", name}, {"arguments", std::move(arguments)}};
}

class ProgramPdfEdits : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program_.start()); }

    fs::path file(std::string_view name, std::string_view bytes) {
        return test_support::write_file(program_.home() / name, bytes);
    }

    // Hands one act out and gives its answer once posted.
    Json ask(const Json& one) {
        const std::string call = "c-" + std::to_string(next_++);
        executor_.hand_out(Json::array({{{"name", one["name"]},
                                         {"call_id", call},
                                         {"nonce", "n-" + call},
                                         {"by", "Ada"},
                                         {"arguments", one["arguments"]}}}));
        for (const auto until = std::chrono::steady_clock::now() + kPdfAnswersWithin;
             std::chrono::steady_clock::now() < until && !program_.started().ended();) {
            for (const auto& request : executor_.requests())
                if (request.method == "POST" && request.path == "/api/executor/acts/" + call)
                    if (const auto body = base::json::parse(request.body)) return (*body)["result"];
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << call << " was not answered";
        return Json::object();
    }

    Json read(std::string_view name) {
        return ask(pdf_act("ComputerReadFile", {{"path", fmt::format("~/{}", name)}}));
    }

    test_support::PairedProgram program_;
    test_support::Executor& executor_ = program_.executor();
    int next_ = 0;
};

TEST_F(ProgramPdfEdits, TurnsRemovesMovesPutsInAndFillsAReadPdf) {
    const fs::path plan =
        file("plan.pdf", test_support::pdf_with_form({{.lines = {"First page of the plan"}},
                                                      {.lines = {"Second page of the plan"}},
                                                      {.lines = {"Third page of the plan"}}}));
    file("other.pdf",
         test_support::pdf_of({{.lines = {"Cover of the other"}}, {.lines = {"Back of the other"}}}));
    const Json edit =
        pdf_act("ComputerEditFile",
            {{"path", "~/plan.pdf"},
             {"edits",
              {{{"op", "rotate_page"}, {"at", "page 2"}, {"by", 90}},
               {{"at", "page 3"}, {"new_string", ""}},
               {{"op", "move_page"}, {"at", "page 1"}, {"to", 2}},
               {{"op", "insert_pages"}, {"after", "page 2"}, {"from", "~/other.pdf"}, {"pages", "1"}},
               {{"at", "field:Name"}, {"new_string", "Ann Lee"}},
               {{"at", "field:Agree"}, {"new_string", "on"}}}}});

    const Json unread = ask(edit);
    EXPECT_EQ(unread["success"], false);
    EXPECT_EQ(unread["record"]["reason"], "unread") << unread.dump();

    const Json reading = read("plan.pdf");
    ASSERT_EQ(reading["success"], true) << reading.dump();
    const Json answer = ask(edit);
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["receipt"],
              "Changed plan.pdf on their computer. Turned page 2 90\u00b0 clockwise. Removed page "
              "3. Moved page 1 to place 2. Put in 1 page of other.pdf after page 2. Set \"Name\" to \"Ann "
              "Lee\". Set \"Agree\" to \"on\".");

    const auto document = mac::pdf_documents().open(plan);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->count(), 3u);
    std::vector<std::string> texts;
    std::vector<int> turns;
    std::map<std::string, mac::PdfWidget> widgets;
    for (std::uint32_t i = 0; i < 3; ++i) {
        texts.emplace_back(base::text::trim(document->text(i)));
        turns.push_back(document->box(i).rotation);
        for (const auto& widget : document->widgets(i))
            widgets[widget.name] = widget;
    }
    // The first page as read, now third, shows the text field's new value in its look drawn anew.
    EXPECT_EQ(texts, (std::vector<std::string>{"Second page of the plan", "Cover of the other",
                                               "First page of the plan\n\nAnn Lee\n\nM\nA-17"}));
    EXPECT_EQ(turns, (std::vector<int>{90, 0, 0}));
    EXPECT_EQ(widgets["Name"].value, "Ann Lee");
    EXPECT_TRUE(widgets["Agree"].on);

    // What it wrote it knows: the next change needs no new read.
    const Json again = ask(pdf_act("ComputerEditFile",
                               {{"path", "~/plan.pdf"}, {"anchor", {{"at", "page 2"}}}, {"new_string", ""}}));
    EXPECT_EQ(again["success"], true) << again.dump();
    EXPECT_EQ(mac::pdf_documents().open(plan)->count(), 2u);
}

TEST_F(ProgramPdfEdits, ASignedAChangedSinceReadAndAnEncryptedPdfAreLeftByteForByte) {
    const std::string pdf = test_support::pdf_of({{.lines = {"A page of the form"}}}, true);
    file("signed.pdf", test_support::pdf_of({{.lines = {"Signed with /ByteRange [0 10 20 30]"}}}));
    file("moved.pdf", pdf);
    file("protected.pdf", test_support::encrypted(pdf, "", "owner"));
    for (const char* name : {"signed.pdf", "moved.pdf", "protected.pdf"})
        ASSERT_EQ(read(name)["success"], true) << name;
    const fs::path moved = file("moved.pdf", test_support::pdf_of({{.lines = {"Saved by another program"}}}));

    struct Case {
        std::string name;
        std::string receipt;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"signed.pdf",
         "Nothing was changed: signed.pdf carries a digital signature, which any change would break. It is "
         "changed by whoever signs it.",
         "no_means"},
        {"moved.pdf",
         "Nothing was changed: moved.pdf has changed since you last read it \u2014 it was edited outside "
         "wenlox. Read it again, then make the change.",
         "unread"},
        {"protected.pdf",
         "Nothing was changed: protected.pdf is protected by its maker (encrypted), and a change made here "
         "would take the protection off. It is changed where it was made.",
         ""},
    };
    for (const auto& c : cases) {
        const std::string before = test_support::read_file(program_.home() / c.name);
        const Json answer =
            ask(pdf_act("ComputerEditFile",
                    {{"path", "~/" + c.name}, {"edits", {{{"op", "rotate_page"}, {"at", "page 1"}}}}}));
        EXPECT_EQ(answer["success"], false) << c.name;
        EXPECT_EQ(answer["receipt"], c.receipt) << answer.dump();
        if (!c.reason.empty()) {
            EXPECT_EQ(answer["record"]["reason"], c.reason) << answer.dump();
        }
        EXPECT_EQ(test_support::read_file(program_.home() / c.name), before) << c.name;
    }
    // Nothing is left beside the files or in the temporary folder.
    for (const auto& entry : fs::directory_iterator(program_.home()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".wenlox")) << entry.path();
    for (const auto& entry : fs::directory_iterator(program_.temporary()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("wenlox-pdf-")) << entry.path();
}

}  // namespace
