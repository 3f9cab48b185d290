#include "computer/apps.hpp"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/tools.hpp"
#include "computer/apps/mac.hpp"
#include "mac/temporary.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using test_support::Answer;

const DocApp& row(std::string_view name) {
    for (const auto& one : kDocApps)
        if (one.name == name) return one;
    throw std::invalid_argument("no such row");
}

TEST(DocApps, TheTableInItsOrder) {
    // A computer whose apps' scripts run.
    const test_support::StandIn osascript{{"osascript"}};
    std::vector<std::string_view> names;
    for (const auto& one : kDocApps)
        names.push_back(one.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"Microsoft Word", "Microsoft Excel",
                                                    "Microsoft PowerPoint", "Pages", "Numbers", "Keynote"}));
    const struct {
        std::string kind;
        std::optional<std::string_view> owner;
        bool drawn;
    } kinds[] = {
        {"docx", "Microsoft Word", true},       {"xlsx", "Microsoft Excel", true},
        {"pptx", "Microsoft PowerPoint", true}, {"pages", "Pages", true},
        {"numbers", "Numbers", true},           {"key", "Keynote", true},
        {"KEY", std::nullopt, false},           {"doc", std::nullopt, false},
        {"pdf", std::nullopt, false},           {"", std::nullopt, false},
    };
    for (const auto& k : kinds) {
        const auto found = owner(k.kind);
        EXPECT_EQ(found ? std::optional{found->name} : std::nullopt, k.owner) << k.kind;
        EXPECT_EQ(drawn(k.kind), k.drawn) << k.kind;
    }
}

TEST(DocApps, WordExcelAndPowerPointDocumentsAreLibreOfficesWhereNoAppsScriptRuns) {
    // This build: no osascript, and LibreOffice with its Python.
    const test_support::StandIn libreoffice{{"soffice", "uno-python"}};
    for (const std::string_view kind : {"docx", "xlsx", "pptx"}) {
        const auto found = owner(kind);
        ASSERT_TRUE(found) << kind;
        EXPECT_EQ(found->name, "LibreOffice");
        EXPECT_EQ(found->kind, kind);
        EXPECT_TRUE(found->libreoffice);
        EXPECT_EQ(in_libreoffice(kind), found);
    }
    // Their own apps keep the rest.
    EXPECT_EQ(owner("pages"), row("Pages"));
    EXPECT_EQ(in_libreoffice("pages"), std::nullopt);
    EXPECT_EQ(owner("odt"), std::nullopt);
    // Without the Python that speaks to LibreOffice, or where the apps' scripts run, Word keeps them.
    {
        const base::tools::Pointed no_python{"uno-python", "/nonexistent/python3"};
        EXPECT_EQ(owner("docx"), row("Microsoft Word"));
    }
    {
        const base::tools::Pointed osascript{"osascript", "/bin/true"};
        EXPECT_EQ(owner("docx"), row("Microsoft Word"));
    }
    for (const std::string_view name :
         {"LibreOffice", "libreoffice-writer", "LibreOffice Calc", " libreoffice "})
        EXPECT_TRUE(names_libreoffice(name)) << name;
    for (const std::string_view name : {"Microsoft Word", "", "Office", "OpenOffice"})
        EXPECT_FALSE(names_libreoffice(name)) << name;
}

TEST(DocApps, NamesFromBundlesAndWhoOpensACopy) {
    const struct {
        fs::path path;
        std::string name;
    } names[] = {
        {"/Applications/Microsoft Word.app/", "Microsoft Word"},
        {"/Applications/Keynote.app", "Keynote"},
        {"Pages", "Pages"},
        {"/Apps/Tool.v2.app", "Tool.v2"},
        {"/Apps/\xff.app", "\ufffd"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& n : names) {
        EXPECT_EQ(app_name_of(n.path), n.name) << n.path;
    }
    const struct {
        fs::path app;
        std::string kind;
        bool copy;
    } copies[] = {
        {"Keynote", "key", false},
        {"/Applications/Keynote.app", "pptx", true},
        {"/Applications/Pages.app/", "docx", true},
        {"Pages", "pages", false},
        {"Numbers", "xlsx", true},
        {"Numbers", "numbers", false},
        {"pages", "docx", false},
        {"/Applications/Microsoft Word.app", "pages", false},
        {"Microsoft PowerPoint", "key", false},
    };
    for (const auto& c : copies) {
        EXPECT_EQ(opens_a_copy(c.app, c.kind), c.copy) << c.app << " " << c.kind;
    }
}

// The names the stand-in osascript was asked about, in order.
std::vector<std::string> asked(const test_support::StandIn& stand_in) {
    std::vector<std::string> names;
    for (const auto& call : stand_in.calls()) {
        EXPECT_EQ(call.size(), 3u);
        EXPECT_EQ(call[0], "-e");
        // The name comes as an argument, never in the script.
        EXPECT_FALSE(call[1].contains(call.back())) << call[1];
        names.push_back(call.back());
    }
    return names;
}

TEST(ForFile, TheDefaultAppFirstThenTheFirstInstalled) {
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    const std::string missing = "execution error: Can\u2019t get application \"Microsoft Word\". (-1728)";
    const struct {
        std::vector<std::string> installed;
        fs::path file;
        std::optional<fs::path> opener;
        std::optional<std::string_view> app;
        std::vector<std::string> asked;
    } cases[] = {
        {{}, "/d/a.docx", "/Applications/Pages.app", "Pages", {}},
        {{}, "/d/a.docx", "/Applications/Microsoft Word.app/", "Microsoft Word", {}},
        {{"Pages"}, "/d/a.docx", "/Applications/TextEdit.app", "Pages", {"Microsoft Word", "Pages"}},
        {{"Microsoft Word", "Pages"}, "/d/a.docx", std::nullopt, "Microsoft Word", {"Microsoft Word"}},
        {{}, "/d/a.docx", "/Applications/TextEdit.app", std::nullopt, {"Microsoft Word", "Pages"}},
        // Pages is the default but does not show spreadsheets.
        {{"Numbers"}, "/d/a.xlsx", "/Applications/Pages.app", "Numbers", {"Microsoft Excel", "Numbers"}},
        {{"Keynote"}, "/d/A.PPTX", std::nullopt, "Keynote", {"Microsoft PowerPoint", "Keynote"}},
        {{"Keynote"}, "/d/talk.key", std::nullopt, "Keynote", {"Keynote"}},
        {{"Pages"}, "/d/a.txt", "/Applications/Pages.app", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        test_support::StandIn stand_in{{"osascript"}};
        std::vector<Answer> answers;
        for (const auto& name : c.installed)
            answers.push_back({.when = {name}, .out = "com.example.app"});
        answers.push_back({.exit = 1, .err = missing});
        stand_in.answer(answers);
        workspace->default_for_file.clear();
        if (c.opener) workspace->default_for_file[c.file] = *c.opener;

        const auto found = for_file(c.file);
        EXPECT_EQ(found ? std::optional{found->name} : std::nullopt, c.app) << c.file;
        EXPECT_EQ(asked(stand_in), c.asked) << c.file;
    }
}

TEST(DocAppsOnThisBuild, NoneIsInstalledOrRunsSoNothingIsOpen) {
    const auto& pages = row("Pages");
    EXPECT_FALSE(installed("Pages"));
    EXPECT_FALSE(running("Pages"));
    EXPECT_EQ(for_file("/d/a.docx"), std::nullopt);
    EXPECT_EQ(save(pages, "/d/a.pages"), SaveOutcome::NotOpen);
    EXPECT_EQ(state(pages, "/d/a.pages", true), DocState::NotOpen);
}

// Pages and Excel run; the stand-in osascript answers the document script.
class DocumentScript : public ::testing::Test {
protected:
    DocumentScript() {
        workspace->apps = {
            ::mac::RunningApp{
                .bundle = fs::path{"/Applications/Pages.app"}, .shown = "Pages", .pid = 3, .regular = true},
            ::mac::RunningApp{.bundle = fs::path{"/Applications/Microsoft Excel.app"},
                              .shown = "Microsoft Excel",
                              .pid = 4,
                              .regular = true}};
    }
    void answers(std::string out, int exit = 0, std::string err = "") {
        stand_in.answer({{.exit = exit, .out = std::move(out), .err = std::move(err)}});
    }

    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::StandIn stand_in{{"osascript"}};
};

TEST_F(DocumentScript, EachRowFillsTheOneTemplate) {
    const struct {
        std::string_view name;
        std::string export_command, file, modified;
    } rows[] = {
        {"Microsoft Word", "save as document i file name dest file format format PDF",
         "(full name of document i) as text", "((saved of document i) as text) is not \"true\""},
        {"Microsoft Excel", "save workbook as workbook i filename dest file format PDF file format",
         "(full name of workbook i) as text", "((saved of workbook i) as text) is not \"true\""},
        {"Microsoft PowerPoint", "save presentation i in (POSIX file dest) as save as PDF",
         "(full name of presentation i) as text", "((saved of presentation i) as text) is not \"true\""},
        {"Pages", "export document i to (POSIX file dest) as PDF", "(file of document i) as text",
         "modified of document i"},
        {"Numbers", "export document i to (POSIX file dest) as PDF", "(file of document i) as text",
         "modified of document i"},
        {"Keynote", "export document i to (POSIX file dest) as PDF", "(file of document i) as text",
         "modified of document i"},
    };
    for (const auto& r : rows) {
        const DocApp& app = row(r.name);
        const std::string text = mac::script(app);
        EXPECT_EQ(app.export_command, r.export_command);
        EXPECT_TRUE(text.contains("\t\t\t\t\t\t" + r.export_command + "\n")) << r.name;
        EXPECT_TRUE(
            text.contains("if application \"" + std::string{r.name} + "\" is not running then return \"no\""))
            << r.name;
        EXPECT_TRUE(text.contains("tell application \"" + std::string{r.name} + "\"")) << r.name;
        EXPECT_TRUE(text.contains("my posix_of(" + r.file + ")")) << r.name;
        EXPECT_TRUE(text.contains("if " + r.modified + " then return \"unsaved\"")) << r.name;
        EXPECT_TRUE(text.contains("close " + std::string{app.element_class} + " i saving no")) << r.name;
        EXPECT_TRUE(text.contains("with timeout of 60 seconds")) << r.name;
        EXPECT_FALSE(text.contains('{')) << r.name;
    }
    EXPECT_TRUE(row("Microsoft Excel").export_command.ends_with("PDF file format"));
}

TEST_F(DocumentScript, TheDocumentReachesTheScriptOnlyAsAnArgument) {
    const fs::path path = "/Users/ann/Say \"hi\" it's a back\\slash.pages";
    answers("saved\n");
    ASSERT_EQ(save(row("Pages"), path), SaveOutcome::Saved);
    ASSERT_EQ(state(row("Microsoft Excel"), path, true), DocState::NotOpen);
    ASSERT_EQ(state(row("Pages"), path, false), DocState::NotOpen);
    ASSERT_EQ(mac::document(row("Pages"), path, "/tmp/out.pdf", mac::Fin::leave), "saved");

    const auto calls = stand_in.calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::vector<std::vector<std::string>> expected = {
        {"-e", mac::script(row("Pages")), path.string(), "", "save"},
        {"-e", mac::script(row("Microsoft Excel")), path.string(), "", "close"},
        {"-e", mac::script(row("Pages")), path.string(), "", "state"},
        {"-e", mac::script(row("Pages")), path.string(), "/tmp/out.pdf", "leave"},
    };
    EXPECT_EQ(calls, expected);
    for (const auto& call : calls) {
        EXPECT_FALSE(call[1].contains("Say")) << call[1];
    }
}

TEST_F(DocumentScript, TheScriptsWordGivesTheOutcome) {
    const struct {
        std::string said;
        SaveOutcome saved;
        DocState state;
    } cases[] = {
        {"saved", SaveOutcome::Saved, DocState::NotOpen},
        {"clean", SaveOutcome::Clean, DocState::Clean},
        {" unsaved\n", SaveOutcome::NotOpen, DocState::Unsaved},
        {"no", SaveOutcome::NotOpen, DocState::NotOpen},
        {"ok", SaveOutcome::NotOpen, DocState::NotOpen},
        {"Saved", SaveOutcome::NotOpen, DocState::NotOpen},
        {"", SaveOutcome::NotOpen, DocState::NotOpen},
    };
    for (const auto& c : cases) {
        answers(c.said);
        EXPECT_EQ(save(row("Pages"), "/d/a.pages"), c.saved) << c.said;
        EXPECT_EQ(state(row("Pages"), "/d/a.pages", true), c.state) << c.said;
    }
    const std::string error = "execution error: Pages got an error: AppleEvent timed out. (-1712)";
    answers("", 1, error + "\n");
    EXPECT_EQ(save(row("Pages"), "/d/a.pages"), std::unexpected(error));
    EXPECT_EQ(state(row("Pages"), "/d/a.pages", false), std::unexpected(error));
}

TEST_F(DocumentScript, AnAppThatDoesNotRunStartsNoProcess) {
    answers("saved");
    EXPECT_TRUE(running("pages"));
    EXPECT_FALSE(running("Keynote"));
    EXPECT_EQ(save(row("Keynote"), "/d/a.key"), SaveOutcome::NotOpen);
    EXPECT_EQ(state(row("Numbers"), "/d/a.numbers", true), DocState::NotOpen);
    EXPECT_EQ(mac::document(row("Microsoft Word"), "/d/a.docx", "/tmp/a.pdf", mac::Fin::leave), "no");
    EXPECT_TRUE(stand_in.calls().empty());
}

TEST(Scratch, TheTemporaryFolderOrTheOfficeContainer) {
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::TempDir shared;
    {
        ::mac::Installed<::mac::Temporary> temporary{
            ::mac::temporary_over({.tmpdir = std::nullopt, .shared = shared.path(), .uid = ::geteuid()})};
        const fs::path own = shared.path() / ("wenlox-" + std::to_string(::geteuid()));
        for (const char* name : {"Pages", "Numbers", "Keynote"}) {
            EXPECT_EQ(mac::scratch(row(name)), own) << name;
        }
        for (const char* name : {"Microsoft Word", "Microsoft Excel", "Microsoft PowerPoint"}) {
            EXPECT_EQ(mac::scratch(row(name)), home.path() / "Library/Group Containers/UBF8T346G9.Office")
                << name;
        }
    }
    // Someone put a link where the folder would be: there is no scratch space, and the system says why.
    test_support::TempDir elsewhere;
    test_support::TempDir planted;
    fs::create_directory_symlink(planted.path(),
                                 elsewhere.path() / ("wenlox-" + std::to_string(::geteuid())));
    ::mac::Installed<::mac::Temporary> temporary{
        ::mac::temporary_over({.tmpdir = std::nullopt, .shared = elsewhere.path(), .uid = ::geteuid()})};
    EXPECT_EQ(mac::scratch(row("Keynote")), std::unexpected("Too many levels of symbolic links"));
}

}  // namespace
}  // namespace computer::apps
