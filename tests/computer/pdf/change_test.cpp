// The PDF script's edit made on this computer: the steps over the real libraries (qpdf changes, poppler reads
// the result back), on PDFs made in the test; every refusal leaves the file byte for byte and writes nothing.
#define POINTERHOLDER_TRANSITION 4

#include "computer/pdf/change.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "mac/pdf_documents.hpp"
#include "support/media_files.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;

// A PDF as poppler reads it back: each page's words (the page's own first line, and the words its form's
// fields show), its turn, and its form's values by name (a checkbox's or radio's as its on state, or "off").
struct Readback {
    std::vector<std::string> texts;
    std::vector<std::string> shown;
    std::vector<int> turns;
    std::map<std::string, std::string> values;
};

Readback read_back(const fs::path& file) {
    Readback out;
    const auto document = ::mac::pdf_documents().open(file);
    if (!document) return out;
    for (std::uint32_t i = 0; i < document->count(); ++i) {
        const std::string text = document->text(i);
        const std::size_t line = text.find('\n');
        out.texts.emplace_back(base::text::trim(text.substr(0, line)));
        out.shown.emplace_back(line == std::string::npos ? "" : base::text::trim(text.substr(line)));
        out.turns.push_back(document->box(i).rotation);
        for (const auto& widget : document->widgets(i)) {
            if (widget.type == "/Btn") {
                if (widget.on || !out.values.contains(widget.name))
                    out.values[widget.name] = widget.on ? widget.state_name : "off";
            } else {
                out.values[widget.name] = widget.value;
            }
        }
    }
    return out;
}

// The full names of the fields the PDF's form lists.
std::vector<std::string> form_fields(const fs::path& file) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.c_str());
    QPDFAcroFormDocumentHelper acro(pdf);
    std::vector<std::string> names;
    for (auto& field : acro.getFormFields())
        names.push_back(field.getFullyQualifiedName());
    return names;
}

Json rotate(int page, int by) {
    return {{"op", "rotate"}, {"pages", {page}}, {"by", by}};
}
Json remove(std::vector<int> pages) {
    return {{"op", "remove"}, {"pages", pages}};
}
Json move(int page, int to) {
    return {{"op", "move"}, {"page", page}, {"to", to}};
}
Json insert(int after, const fs::path& from, Json pages = nullptr) {
    return {{"op", "insert"},
            {"after", after},
            {"from", from.string()},
            {"name", from.filename().string()},
            {"pages", std::move(pages)}};
}
Json field(std::string name, std::string value, std::string old = "") {
    return {{"op", "field"}, {"name", std::move(name)}, {"value", std::move(value)}, {"old", std::move(old)}};
}

// Bytes deflated, as a PDF's FlateDecode filter reads them.
std::string deflated(const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              bytes.size(), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

// That many mebibytes of zeros, deflated: every mebibyte is deflated alone (a full flush ends each), so
// gigabytes are made of one deflated mebibyte repeated, and only the check at the end counts them all.
std::string deflated_zeros(std::uint64_t mebibytes) {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::string zeros(std::size_t{1} << 20, '\0');
    const auto piece = [&](std::string_view in, int flush) {
        std::string out(deflateBound(&z, in.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string out = piece(zeros, Z_FULL_FLUSH);
    const std::string again = piece(zeros, Z_FULL_FLUSH);
    std::string end = piece({}, Z_FINISH);
    deflateEnd(&z);
    for (std::uint64_t k = 1; k < mebibytes; ++k)
        out += again;
    // The Adler-32 of n zeros: its sum of bytes stays 1, its sum of sums is n.
    end.resize(end.size() - 4);
    const std::uint32_t check = static_cast<std::uint32_t>(((mebibytes << 20) % 65521) << 16 | 1);
    for (const int shift : {24, 16, 8, 0})
        end += static_cast<char>((check >> shift) & 0xff);
    return out + end;
}

// The PDF with a stream its catalog names and no page uses, of these bytes already filtered by `filters`.
std::string with_hidden_stream(const std::string& pdf, const std::string& raw, const std::string& filters) {
    QPDF document;
    document.processMemoryFile("made.pdf", pdf.data(), pdf.size());
    QPDFObjectHandle hidden = QPDFObjectHandle::newStream(&document);
    hidden.replaceStreamData(raw, QPDFObjectHandle::parse(filters), QPDFObjectHandle::newNull());
    document.getRoot().replaceKey("/Hidden", hidden);
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

class PdfChanges : public testing::Test {
protected:
    Json change(const std::vector<Json>& steps) { return change_document(plan_, Json(steps), out_); }

    test_support::TempDir dir_;
    const fs::path plan_ = test_support::write_file(
        dir_.path() / "Plan.pdf", test_support::pdf_with_form({{.lines = {"First page of the plan"}},
                                                               {.lines = {"Second page of the plan"}},
                                                               {.lines = {"Third page of the plan"}}}));
    const fs::path other_ = test_support::write_file(
        dir_.path() / "Other.pdf",
        test_support::pdf_of({{.lines = {"Cover of the other"}}, {.lines = {"Back of the other"}}}, true));
    const fs::path out_ = dir_.path() / "changed.pdf";
};

TEST_F(PdfChanges, AFormFilledByAnotherProgramTakesNewText) {
    // Its text field's look, as the program that filled it drew it, has no box: qpdf cannot draw it anew and
    // says so, which says nothing of the file.
    const fs::path filled = test_support::write_file(
        dir_.path() / "Filled.pdf",
        test_support::read_file(fs::path{WENLOX_FIXTURES} / "pdf" / "filled-elsewhere.pdf"));
    const Json answer =
        change_document(filled, Json::array({field("Name", "Bea"), field("Agree", "on")}), out_);
    ASSERT_TRUE(answer.contains("applied")) << answer.dump();
    EXPECT_EQ(answer["applied"], Json::array({"Set \"Name\" to \"Bea\".", "Set \"Agree\" to \"on\"."}));
    const Readback changed = read_back(out_);
    EXPECT_EQ(changed.values.at("Name"), "Bea");
    EXPECT_EQ(changed.values.at("Agree"), "Yes");
    // The old look, which would show "Ann", is gone: the app that opens it draws the new value.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(out_.c_str());
    QPDFAcroFormDocumentHelper acro(pdf);
    EXPECT_TRUE(acro.getNeedAppearances());
    for (auto& field : acro.getFormFields()) {
        if (field.getFullyQualifiedName() != "Name") continue;
        for (auto& widget : acro.getAnnotationsForField(field))
            EXPECT_FALSE(widget.getObjectHandle().hasKey("/AP"));
    }
}

TEST_F(PdfChanges, PagesTurnedRemovedMovedPutInAndFieldsSetAsPopplerReadsThem) {
    const std::string before = test_support::read_file(plan_);
    const Json answer =
        change({rotate(2, 90), remove({3}), move(1, 2), insert(2, other_, {1}), field("Name", "Ann Lee"),
                field("Agree", "on"), field("Size", "L"), field("Colour", "Blue")});
    ASSERT_TRUE(answer.contains("applied")) << answer.dump();
    EXPECT_EQ(
        answer["applied"],
        Json::array({"Turned page 2 90\u00b0 clockwise.", "Removed page 3.", "Moved page 1 to place 2.",
                     "Put in 1 page of Other.pdf after page 2.", "Set \"Name\" to \"Ann Lee\".",
                     "Set \"Agree\" to \"on\".", "Set \"Size\" to \"L\".", "Set \"Colour\" to \"Blue\"."}));
    EXPECT_EQ(answer["count"], 3);
    EXPECT_EQ(test_support::read_file(plan_), before);

    const Readback changed = read_back(out_);
    EXPECT_EQ(changed.texts, (std::vector<std::string>{"Second page of the plan", "Cover of the other",
                                                       "First page of the plan"}));
    EXPECT_EQ(changed.turns, (std::vector<int>{90, 0, 0}));
    // The fields' looks drawn anew show their values.
    EXPECT_EQ(changed.shown[2], "Ann Lee\n\nL\nA-17");
    EXPECT_EQ(changed.values.at("Name"), "Ann Lee");
    EXPECT_EQ(changed.values.at("Agree"), "Yes");
    EXPECT_EQ(changed.values.at("Size"), "L");
    EXPECT_EQ(changed.values.at("Colour"), "Blue");
    EXPECT_EQ(changed.values.at("Code"), "A-17");
    // The page put in keeps its form: its fields join this one's, renamed where the name was taken.
    std::size_t copied = 0;
    for (const auto& [name, value] : changed.values)
        copied += value == "Ann" && name != "Name";
    EXPECT_EQ(copied, 1u) << Json(changed.values).dump();
    const auto names = form_fields(out_);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 7u) << Json(names).dump();
}

TEST_F(PdfChanges, TheFieldsOfARemovedPageLeaveTheForm) {
    const Json answer = change({remove({1})});
    ASSERT_EQ(answer["count"], 2) << answer.dump();
    EXPECT_EQ(form_fields(out_), std::vector<std::string>{});
    EXPECT_EQ(read_back(out_).texts,
              (std::vector<std::string>{"Second page of the plan", "Third page of the plan"}));
}

TEST_F(PdfChanges, PagesAreNamedAsReadWhateverEarlierStepsDid) {
    struct Case {
        const char* what;
        Json steps;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"a move to place 0 is to the front", {move(3, 0)}, {"Third", "First", "Second"}},
        {"a move past the end is to the end", {move(1, 9)}, {"Second", "Third", "First"}},
        {"after a removal, page 3 is still the third as read",
         {remove({1}), rotate(3, 180), move(3, 1)},
         {"Third", "Second"}},
        {"all of the other at the front, the same page twice",
         {insert(0, other_), insert(1, other_, {2, 2})},
         {"Cover", "Back", "First", "Back", "Back", "Second", "Third"}},
    };
    for (const auto& c : cases) {
        fs::remove(out_);
        const Json answer = change_document(plan_, c.steps, out_);
        ASSERT_TRUE(answer.contains("applied")) << c.what << ": " << answer.dump();
        std::vector<std::string> firsts;
        for (const auto& text : read_back(out_).texts)
            firsts.push_back(text.substr(0, text.find(' ')));
        EXPECT_EQ(firsts, c.texts) << c.what;
    }
}

TEST_F(PdfChanges, AStepThatDoesNotHoldWritesNothing) {
    const fs::path locked =
        test_support::write_file(dir_.path() / "Locked.pdf",
                                 test_support::encrypted(test_support::read_file(other_), "secret", "owner"));
    const fs::path text = test_support::write_file(dir_.path() / "Notes.pdf", "not a PDF at all");
    struct Case {
        Json steps;
        Json answer;
    };
    const std::vector<Case> cases = {
        {{rotate(9, 90)}, {{"refused", "There is no page 9: the PDF has 3 pages."}}},
        {{rotate(0, 90)}, {{"refused", "There is no page 0: the PDF has 3 pages."}}},
        {{remove({2}), move(2, 1)}, {{"refused", "Page 2 is removed by an earlier step."}}},
        {{remove({1, 2, 3})}, {{"refused", "A PDF keeps at least one page: page 3 is its last."}}},
        {{insert(1, text)}, {{"refused", "Notes.pdf could not be opened as a PDF."}}},
        {{insert(1, locked)}, {{"refused", "Locked.pdf is locked with a password."}}},
        {{insert(1, other_, {3})}, {{"refused", "Other.pdf has no page 3: it has 2."}}},
        {{field("Nope", "x")},
         {{"refused", "This PDF has no field called \"Nope\" \u2014 name it as the read lists it."}}},
        {{field("Code", "B-2")}, {{"refused", "\"Code\" is read-only on this form."}}},
        {{field("Size", "XL")}, {{"refused", "\"Size\" is one of S, M, L."}}},
        {{field("Colour", "Green")}, {{"refused", "\"Colour\" is one of Red, Blue."}}},
        {{field("Agree", "maybe")}, {{"refused", "\"Agree\" is a checkbox: set it to on or off."}}},
        {{field("Name", "Bo", "Ann Lee")},
         {{"refused", "\"Name\" is now \"Ann\", not \"Ann Lee\" \u2014 read it again."}}},
        {{Json{{"op", "shuffle"}}}, {{"refused", "unknown step"}}},
    };
    const std::string before = test_support::read_file(plan_);
    for (const auto& c : cases) {
        EXPECT_EQ(change_document(plan_, c.steps, out_), c.answer) << c.steps.dump();
        EXPECT_FALSE(fs::exists(out_)) << c.steps.dump();
        EXPECT_EQ(test_support::read_file(plan_), before);
    }
}

TEST_F(PdfChanges, ADocumentThatIsProtectedLockedDamagedOrNoPdfIsNotChanged) {
    const std::string pdf = test_support::read_file(plan_);
    // The cross-reference table points past every object: qpdf opens it only by rebuilding the table.
    std::string damaged = pdf;
    damaged.replace(damaged.rfind("startxref\n") + 10, 1, "9");
    // A page's words whose stated length is wrong: seen only when the changed document is written.
    const std::regex length(R"(/Length \d+ >>\nstream\nBT)");
    const std::string cut =
        std::regex_replace(pdf, length, "/Length 5 >>\nstream\nBT", std::regex_constants::format_first_only);
    ASSERT_NE(cut, pdf);
    struct Case {
        std::string bytes;
        Json answer;
    };
    const std::vector<Case> cases = {
        {test_support::encrypted(pdf, "", "owner"), {{"refused", "encrypted"}}},
        {test_support::encrypted(pdf, "secret", "owner"), {{"refused", "locked"}}},
        {damaged, {{"refused", "The PDF is damaged: it opens only once repaired, and is not changed here."}}},
        {cut, {{"refused", "The PDF is damaged: it opens only once repaired, and is not changed here."}}},
        {"%PDF-1.4 and nothing else", {{"failed", "unreadable"}}},
    };
    for (const auto& c : cases) {
        test_support::write_file(plan_, c.bytes);
        EXPECT_EQ(change({rotate(1, 90)}), c.answer);
        fs::remove(out_);
        EXPECT_EQ(test_support::read_file(plan_), c.bytes);
    }
    EXPECT_EQ(change_document(dir_.path(), Json::array({rotate(1, 90)}), out_),
              Json({{"failed", "unreadable"}}));
}

TEST_F(PdfChanges, APdfOfTenThousandPagesIsTurnedWholeAndKeepsItsLastPage) {
    const fs::path long_pdf = test_support::write_file(
        dir_.path() / "Long.pdf",
        test_support::pdf_of(std::vector<test_support::MadePage>(10'000, {.lines = {"A page"}})));
    const std::string before = test_support::read_file(long_pdf);
    std::vector<std::uint64_t> all(10'000);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i + 1;
    EXPECT_EQ(change_document(long_pdf, Json::array({{{"op", "remove"}, {"pages", all}}}), out_),
              Json({{"refused", "A PDF keeps at least one page: page 10000 is its last."}}));
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_EQ(test_support::read_file(long_pdf), before);

    const Json turned =
        change_document(long_pdf, Json::array({{{"op", "rotate"}, {"pages", all}, {"by", 270}}}), out_);
    ASSERT_TRUE(turned.contains("applied")) << turned.dump().substr(0, 300);
    EXPECT_EQ(turned["count"], 10'000);
    const auto document = ::mac::pdf_documents().open(out_);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->box(9'999).rotation, 270);
    EXPECT_EQ(test_support::read_file(long_pdf), before);

    fs::remove(out_);
    all.erase(all.begin());
    const Json removed = change_document(long_pdf, Json::array({{{"op", "remove"}, {"pages", all}}}), out_);
    EXPECT_EQ(removed["count"], 1) << removed.dump().substr(0, 300);
    EXPECT_EQ(::mac::pdf_documents().open(out_)->count(), 1u);
}

TEST_F(PdfChanges, AStreamNoStepTouchesIsWrittenAsItStands) {
    // Twenty-four gibibytes of zeros, deflated three times over into a few hundred bytes no page uses.
    const std::string raw = deflated(deflated(deflated_zeros(24 << 10)));
    const std::string filters = "[ /FlateDecode /FlateDecode /FlateDecode ]";
    const fs::path hiding = test_support::write_file(
        dir_.path() / "Hiding.pdf",
        with_hidden_stream(test_support::pdf_of({{.lines = {"The only page"}}}), raw, filters));

    const Json turned = change_document(hiding, Json::array({rotate(1, 90)}), out_);
    ASSERT_TRUE(turned.contains("applied")) << turned.dump();
    EXPECT_EQ(read_back(out_).turns, std::vector<int>{90});
    EXPECT_LT(fs::file_size(out_), fs::file_size(hiding) + 4096);
    QPDF changed;
    changed.processFile(out_.c_str());
    QPDFObjectHandle kept = changed.getRoot().getKey("/Hidden");
    ASSERT_TRUE(kept.isStream());
    EXPECT_EQ(kept.getDict().getKey("/Filter").unparse(), filters);
    const auto data = kept.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), raw);
}

TEST_F(PdfChanges, ATextTheFormsFontCannotDrawIsLeftForTheViewerToDraw) {
    const auto form = [](const fs::path& file) {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(file.c_str());
        QPDFAcroFormDocumentHelper acro(pdf);
        std::map<std::string, bool> drawn;
        for (auto& one : acro.getFormFields())
            for (auto& widget : acro.getAnnotationsForField(one))
                drawn[one.getFullyQualifiedName()] = widget.getAppearanceDictionary().hasKey("/N");
        return std::pair(acro.getNeedAppearances(), drawn);
    };

    const Json drawn = change({field("Name", "Ann Lee")});
    ASSERT_TRUE(drawn.contains("applied")) << drawn.dump();
    EXPECT_EQ(drawn["applied"], Json::array({"Set \"Name\" to \"Ann Lee\"."}));
    const auto [asks, looks] = form(out_);
    EXPECT_FALSE(asks);
    EXPECT_TRUE(looks.at("Name"));

    fs::remove(out_);
    const Json left = change({field("Name", "Jos\u00e9 Mu\u00f1oz")});
    ASSERT_TRUE(left.contains("applied")) << left.dump();
    EXPECT_EQ(
        left["applied"],
        Json::array({"Set \"Name\" to \"Jos\u00e9 Mu\u00f1oz\".",
                     "\"Name\" is drawn by the app that opens the PDF: the form's own font lacks some of "
                     "its letters."}));
    const auto [asks_now, looks_now] = form(out_);
    EXPECT_TRUE(asks_now);
    EXPECT_FALSE(looks_now.at("Name"));
    EXPECT_EQ(read_back(out_).values.at("Name"), "Jos\u00e9 Mu\u00f1oz");
}

TEST_F(PdfChanges, AWriteCutShortByTheDiskIsNoChange) {
    const std::string before = test_support::read_file(plan_);
    // Files may grow to 1 KiB: the changed copy stops part way, as on a full disk.
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto ignored = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Json answer = change({rotate(1, 90)});
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, ignored);
    EXPECT_EQ(answer, Json({{"failed", "unwritten"}}));
    EXPECT_EQ(test_support::read_file(plan_), before);
}

}  // namespace
}  // namespace computer::pdf
