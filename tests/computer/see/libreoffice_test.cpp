#include "computer/see/libreoffice.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/digest.hpp"
#include "base/family.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "computer/see.hpp"
#include "computer/see/export.hpp"
#include "computer/uno/office.hpp"
#include "mac/temporary.hpp"
#include "support/executor.hpp"
#include "support/fake_media.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/office_files.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "support/stranger.hpp"

namespace computer::see {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kPdfType = "%PDF-1.4 drawn by the stand-in";
const std::string kWroteNothingOfNotes =
    "Nothing was seen: LibreOffice wrote no picture of notes.docx. It may have a problem with the file "
    "\u2014 "
    "opened there, a file it has to repair says so. Its words can still be read (ComputerReadFile); say that "
    "you have not seen how it looks.";

// Whether a process whose command line mentions the folder still runs: what a run of LibreOffice left.
bool runs_within(const fs::path& folder) {
    for (const auto& process : base::proc::processes()) {
        if (process.state == 'Z') continue;
        const auto line = test_support::read_file(fmt::format("/proc/{}/cmdline", process.pid));
        if (line.find(folder.string()) != std::string::npos) return true;
    }
    return false;
}

// The arguments LibreOffice is started with before its profile and its pipe.
const std::vector<std::string> kHeadless = {"--headless", "--norestore", "--nodefault", "--nolockcheck",
                                            "--nologo"};

// A member's home of documents no app of the Mac's draws (this build has none), a private temporary folder,
// and a cache of the test's own; the LibreOffice of the program's own is ended with the test.
class DrawnByLibreOffice : public ::testing::Test {
protected:
    DrawnByLibreOffice() {
        fs::create_directories(temp_);
        fs::permissions(temp_, fs::perms::owner_all);
        fs::create_directories(home_);
        computer_.update([&](Config& config) {
            config.enabled = true;
            config.folders = {home_.string()};
        });
    }
    ~DrawnByLibreOffice() override {
        libreoffice::rest();
        for (const auto& pdf : handed_)
            fs::remove(pdf);
    }

    std::expected<Exported, std::string> draw(const fs::path& path) {
        auto drawn = exported(computer_, acts::Handed::own(path), path.filename().string(), *cache_);
        if (drawn) handed_.push_back(drawn->pdf);
        return drawn;
    }
    // What LibreOffice leaves in the temporary folder: nothing of its own, whatever the kept exports are.
    std::vector<std::string> runs_left() const {
        std::vector<std::string> left;
        for (const auto& name : test_support::names_in(temp_))
            if (name.starts_with("wenlox-soffice-")) left.push_back(name);
        return left;
    }
    // The calls of each of the two programs the stand-in plays: LibreOffice (started with its pipe) and the
    // Python that speaks to it.
    static std::vector<std::vector<std::string>> of(const test_support::StandIn& stand_in, bool python) {
        std::vector<std::vector<std::string>> calls;
        for (auto& call : stand_in.calls())
            if ((!call.empty() && call[0] == "-I") == python) calls.push_back(std::move(call));
        return calls;
    }

    test_support::TempDir root_;
    const fs::path home_ = fs::canonical(root_.path()) / "home";
    const fs::path temp_ = fs::canonical(root_.path()) / "tmp";
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = temp_.string(), .shared = root_.path(), .uid = ::geteuid()})};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    Computer computer_{root_.path() / "computer.json", Config{}};
    std::unique_ptr<Exports> cache_ = std::make_unique<Exports>();
    std::vector<fs::path> handed_;
};

// A LibreOffice that runs until it is killed, and a Python that draws what it is asked to.
const std::vector<test_support::Answer> kDrawing = {
    {.when = {"--accept=pipe"}, .hang = true},
    {.when = {"draw"}, .out = "drawn", .write = "-1", .file = std::string{kPdfType}},
};

TEST_F(DrawnByLibreOffice, TheFirstDrawingStartsAPrivateLibreOfficeWhichDrawsTheNextOnes) {
    test_support::StandIn soffice{{"soffice", "uno-python"}};
    soffice.answer(kDrawing);
    const fs::path plan = test_support::write_file(home_ / "Plan.docx", "words");
    const fs::path sums = test_support::write_file(home_ / "Sums.xlsx", "numbers");

    const auto first = draw(plan);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->app, "LibreOffice");
    EXPECT_EQ(first->pdf.parent_path(), temp_);
    EXPECT_EQ(test_support::read_file(first->pdf), kPdfType);
    const auto second = draw(sums);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(test_support::read_file(second->pdf), kPdfType);

    // One LibreOffice, in a private folder of its own in the member's temporary folder, named with this
    // program's mark, with a profile of its own, listening on a pipe of its own.
    std::vector<std::vector<std::string>> started;
    ASSERT_TRUE(test_support::eventually([&] { return !(started = of(soffice, false)).empty(); }));
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].size(), 7u);
    const std::string profile = started[0][5];
    ASSERT_TRUE(profile.starts_with("-env:UserInstallation=file://")) << profile;
    const fs::path run = fs::path{profile.substr(29)}.parent_path();
    EXPECT_EQ(run.parent_path(), temp_);
    const std::string name = run.filename().string();
    const std::string mark = fmt::format("wenlox-soffice-{}-", ::getpid());
    EXPECT_TRUE(name.starts_with(mark) && base::is_uuid(name.substr(mark.size()))) << name;
    const std::string accepting = started[0][6];
    ASSERT_TRUE(accepting.starts_with("--accept=pipe,name=wenlox-") && accepting.ends_with(";urp;"))
        << accepting;
    const std::string pipe = accepting.substr(19, accepting.size() - 19 - 5);
    std::vector<std::string> expected = kHeadless;
    expected.insert(expected.end(),
                    {"-env:UserInstallation=file://" + (run / "profile").string(), accepting});
    EXPECT_EQ(started[0], expected);

    // Each drawing reads a copy of its own by the import its kind names and writes beside it; each folder
    // goes with its drawing.
    const auto asked = of(soffice, true);
    ASSERT_EQ(asked.size(), 2u);
    const pid_t office = libreoffice::office().running();
    ASSERT_GT(office, 0);
    EXPECT_EQ(asked[0], (std::vector<std::string>{
                            "-I", "-", "draw", uno::pipe_path(pipe).string(), std::to_string(office),
                            (run / "drawing-1" / "document.docx").string(), "MS Word 2007 XML", "pdf",
                            (run / "drawing-1" / "document.pdf").string()}));
    EXPECT_EQ(asked[1][6], "Calc MS Excel 2007 XML");
    EXPECT_EQ(test_support::names_in(run), (std::vector<std::string>{"profile", "tmp"}));
    // Nothing lands beside the member's document.
    EXPECT_EQ(test_support::names_in(home_), (std::vector<std::string>{"Plan.docx", "Sums.xlsx"}));

    // Unchanged, it is handed out again from the kept export.
    const auto again = draw(plan);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(of(soffice, true).size(), 2u);

    // Its pipe lies in a folder only the member enters.
    struct stat pipe_folder {};
    ASSERT_EQ(::lstat(uno::pipe_path(pipe).parent_path().c_str(), &pipe_folder), 0);
    EXPECT_EQ(pipe_folder.st_mode & 07777, 0700u);

    // Ended with the program: nothing of it stays.
    libreoffice::rest();
    EXPECT_EQ(libreoffice::office().running(), 0);
    EXPECT_TRUE(test_support::process_ends(office));
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(uno::pipe_path(pipe).parent_path()));
}

// LibreOffice's Python bridge as far as a drawing needs it, which crashes the interpreter as it winds down,
// as the real one now and then does once all was done.
constexpr std::string_view kCrashingBridge = R"py(import atexit, os, signal, socket, sys
from urllib.parse import quote, unquote

atexit.register(lambda: os.kill(os.getpid(), signal.SIGSEGV))

# LibreOffice's pipe, which the script connects to: listened at here, by the Python itself.
try:
    os.unlink(sys.argv[2])
except OSError:
    pass
PIPE = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
PIPE.bind(sys.argv[2])
PIPE.listen(1)


def systemPathToFileUrl(path):
    return "file://" + quote(path)


def fileUrlToSystemPath(url):
    return unquote(url[len("file://"):])


class Document:
    def supportsService(self, name):
        return name == "com.sun.star.text.GenericTextDocument"

    def storeToURL(self, url, properties):
        with open(fileUrlToSystemPath(url), "wb") as out:
            out.write(b"%PDF-1.4 drawn")

    def close(self, deliver):
        pass


class Office:
    ServiceManager = property(lambda self: self)

    def createInstanceWithContext(self, name, context):
        return self

    def createBridge(self, name, protocol, connection, provider):
        return self

    def getInstance(self, name):
        return self

    def loadComponentFromURL(self, url, frame, flags, properties):
        return Document()


def getComponentContext():
    return Office()
)py";

// A drawing is taken as its Python said it went, though the Python crashed as it wound down after saying so;
// the LibreOffice that drew it is kept for the next.
TEST_F(DrawnByLibreOffice, ADrawingSaidIsTakenThoughThePythonCrashesAsItWindsDown) {
    const fs::path bridge = root_.path() / "bridge";
    test_support::write_file(bridge / "uno.py", kCrashingBridge);
    test_support::write_file(bridge / "com" / "sun" / "star" / "beans.py", "class PropertyValue:\n    pass\n");
    test_support::write_file(bridge / "com" / "sun" / "star" / "connection.py",
                             "class XConnection:\n    pass\n");
    test_support::write_file(bridge / "com" / "sun" / "star" / "io.py",
                             "class IOException(Exception):\n    pass\n");
    test_support::write_file(bridge / "unohelper.py", "class Base:\n    pass\n");
    // The real Python, with the bridge above in place of LibreOffice's (found only outside isolated mode).
    const fs::path python = test_support::write_file(
        root_.path() / "python",
        fmt::format("#!/bin/bash\n[[ $1 == -I ]] && shift\nPYTHONPATH={} exec /usr/bin/python3 \"$@\"\n",
                    bridge.string()));
    fs::permissions(python, fs::perms::owner_all);
    test_support::StandIn soffice{{"soffice"}};
    soffice.answer({{.when = {"--accept=pipe"}, .hang = true}});
    base::tools::Pointed bridged{"uno-python", python};

    const auto first = draw(test_support::write_file(home_ / "notes.docx", "words"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(test_support::read_file(first->pdf), "%PDF-1.4 drawn");
    const pid_t office = libreoffice::office().running();
    const auto second = draw(test_support::write_file(home_ / "plan.docx", "more words"));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(libreoffice::office().running(), office);
}

TEST_F(DrawnByLibreOffice, ItIsEndedOnceIdleAndStartedAgainForTheNextDrawing) {
    test_support::StandIn soffice{{"soffice", "uno-python"}};
    soffice.answer(kDrawing);
    base::ManualClock clock;
    libreoffice::Office office{clock};
    const fs::path plan = test_support::write_file(home_ / "Plan.docx", "words");
    const auto drawn = [&] {
        return libreoffice::export_pdf(acts::Handed::own(plan), "Plan.docx", temp_ / "out.pdf", 30s, office);
    };

    ASSERT_TRUE(drawn());
    fs::remove(temp_ / "out.pdf");
    const pid_t first = office.running();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(libreoffice::kIdle - 1s);
    ASSERT_TRUE(drawn());
    fs::remove(temp_ / "out.pdf");
    EXPECT_EQ(office.running(), first);
    // Idle from its last drawing on.
    clock.advance(libreoffice::kIdle - 1s);
    EXPECT_EQ(office.running(), first);
    clock.advance(2s);
    EXPECT_TRUE(test_support::eventually([&] { return office.running() == 0; }));
    EXPECT_TRUE(test_support::process_ends(first));
    EXPECT_EQ(runs_left(), std::vector<std::string>{});

    ASSERT_TRUE(drawn());
    EXPECT_NE(office.running(), 0);
    EXPECT_TRUE(test_support::eventually([&] { return of(soffice, false).size() == 2; }));
}

TEST_F(DrawnByLibreOffice, AFolderNameOfAnyBytesIsHandedAsAFileAddress) {
    const fs::path odd = fs::canonical(root_.path()) / "a b%c#";
    fs::create_directories(odd);
    fs::permissions(odd, fs::perms::owner_all);
    ::mac::Installed<::mac::Temporary> temporary{
        ::mac::temporary_over({.tmpdir = odd.string(), .shared = root_.path(), .uid = ::geteuid()})};
    test_support::StandIn soffice{{"soffice", "uno-python"}};
    const fs::path plan = test_support::write_file(home_ / "Plan.docx", "words");
    (void)libreoffice::export_pdf(acts::Handed::own(plan), "Plan.docx", odd / "out.pdf", 30s);
    // LibreOffice is started beside the drawing's question, which may be answered before it writes its call.
    std::vector<std::vector<std::string>> calls;
    ASSERT_TRUE(test_support::eventually([&] { return !(calls = of(soffice, false)).empty(); }));
    ASSERT_EQ(calls.size(), 1u);
    const std::string profile = calls[0][5];
    EXPECT_TRUE(profile.starts_with("-env:UserInstallation=file://" + fs::canonical(root_.path()).string() +
                                    "/a%20b%25c%23/wenlox-soffice-"))
        << profile;
    EXPECT_TRUE(profile.ends_with("/profile")) << profile;
}

TEST_F(DrawnByLibreOffice, ADocumentSwappedForALinkWhileLibreOfficeStartsIsDrawnFromTheFileHeld) {
    // LibreOffice is given a network of its own: the first try of how held until the test lets it go, so
    // that the document waits for its turn while the drawing starts.
    test_support::StandIn soffice{{"soffice", "uno-python", "unshare"}};
    soffice.answer({{.when = {"--accept=pipe"}, .hang = true},
                    // What LibreOffice draws is the copy it was handed, as it was handed.
                    {.when = {"draw"}, .write = "-1", .from = "-4"},
                    {.when = {"--version"}, .gate = true}});
    test_support::Faked<::mac::PdfDocuments, test_support::FakePdfDocuments> documents;
    documents->document = std::nullopt;
    const std::string granted = "the granted plan";
    test_support::write_file(home_ / "Plan.docx", granted);
    const fs::path secret = test_support::write_file(root_.path() / "private" / "secret.docx", "a secret");

    std::expected<base::Json, std::string> seen;
    std::jthread act{[&] { seen = whole(computer_, computer_.snapshot(), (home_ / "Plan.docx").string()); }};
    ASSERT_TRUE(test_support::eventually([&] {
        for (const auto& call : soffice.calls())
            if (!call.empty() && call.back() == "--version") return true;
        return false;
    }));
    const fs::path link = home_ / "link-being-made";
    fs::create_symlink(secret, link);
    fs::rename(link, home_ / "Plan.docx");
    soffice.open_gate();
    act.join();
    EXPECT_EQ(documents->opened_bytes, std::vector<std::string>{granted});
}

TEST_F(DrawnByLibreOffice, RefusalsKeepTheirWordsAndLeaveNothing) {
    const fs::path notes = test_support::write_file(home_ / "notes.docx", "x");
    const fs::path talk = test_support::write_file(home_ / "talk.odp", "x");
    test_support::StandIn soffice{{"soffice", "uno-python"}};

    // A kind LibreOffice is not asked to draw, and no LibreOffice, or none to speak to: the answers of a
    // computer where no app draws them.
    EXPECT_EQ(draw(talk), std::unexpected(acts::why(
                              "no_means", "Nothing was seen: no app on this computer draws talk.odp.")));
    for (const char* missing : {"soffice", "uno-python"}) {
        base::tools::Pointed gone{missing, root_.path() / "no-such-program"};
        EXPECT_EQ(draw(notes),
                  std::unexpected(
                      acts::why("no_means", "Nothing was seen: no app on this computer draws notes.docx.")))
            << missing;
    }
    // A document it will not load, its Python's end before an answer (LibreOffice crashed on it, say), and
    // an answer without a PDF: no PDF, even half of one.
    const std::vector<std::vector<test_support::Answer>> failing = {
        {{.when = {"draw"}, .exit = 5, .err = "source file could not be loaded"}},
        {{.when = {"draw"}, .exit = 1, .write = "-1", .file = "%PDF-1.4 half"}},
        {{.when = {"draw"}, .out = "drawn"}},
    };
    for (const auto& answers : failing) {
        soffice.answer(answers);
        EXPECT_EQ(draw(notes), std::unexpected(kWroteNothingOfNotes)) << answers[0].exit;
    }
    // LibreOffice's Python without UNO: LibreOffice is not set up to draw.
    soffice.answer({{.when = {"draw"}, .exit = 3}});
    EXPECT_EQ(draw(notes), std::unexpected(acts::why("no_means",
                                                     "Nothing was seen: LibreOffice is not set up on "
                                                     "this computer, so it cannot draw notes.docx.")));
    // The member keeps it from the agent.
    computer_.update([](Config& config) { config.never_apps = {"LibreOffice"}; });
    const auto kept_out = draw(notes);
    ASSERT_FALSE(kept_out);
    EXPECT_EQ(kept_out.error(), apps::ensure_app(computer_, "LibreOffice").value());

    EXPECT_EQ(of(soffice, true).size(), 4u);
    libreoffice::rest();
    EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
    EXPECT_TRUE(cache_->kept().empty());
}

TEST_F(DrawnByLibreOffice, ADrawingPastItsLimitKillsLibreOfficeWithWhatItStarted) {
    const fs::path pid_file = root_.path() / "child.pid";
    test_support::ScopedEnv pid{"STAND_IN_PID", pid_file.string()};
    test_support::StandIn python{{"uno-python"}};
    python.answer({{.when = {"draw"}, .hang = true}});
    base::tools::Pointed hangs{"soffice", test_support::stand_in("leave-child")};
    const fs::path notes = test_support::write_file(home_ / "notes.docx", "x");

    const auto drawn = libreoffice::export_pdf(acts::Handed::own(notes), "notes.docx", temp_ / "out.pdf", 1s);
    EXPECT_EQ(drawn,
              std::unexpected(std::string{"Nothing was seen: LibreOffice did not open notes.docx \u2014 "
                                          "it may be showing a dialog of its own about the file."}));
    EXPECT_EQ(libreoffice::office().running(), 0);
    const pid_t child = std::stoi(test_support::read_file(pid_file));
    EXPECT_TRUE(test_support::process_ends(child));
    EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
}

TEST_F(DrawnByLibreOffice, LibreOfficeAndItsPythonHaveNoNetworkToReachAnAddressOn) {
    if (libreoffice::offline().empty())
        GTEST_SKIP() << "this system lets no program have a network of its own";
    test_support::Executor listener;
    // Each asks the listener for a stylesheet; the Python then draws.
    const fs::path reaching = test_support::write_file(
        root_.path() / "reaching",
        fmt::format("#!/bin/bash\n"
                    "(exec 3<>/dev/tcp/127.0.0.1/{} && printf 'GET /style.css HTTP/1.0\\r\\n\\r\\n' >&3 &&\n"
                    "    read -r -t 10 -u 3 answer) 2>/dev/null\n"
                    "if [[ ${{3:-}} == draw ]]; then\n"
                    "    printf '%%PDF-1.4 drawn' >\"${{!#}}\"\n"
                    "    echo drawn\n"
                    "fi\n",
                    listener.port()));
    fs::permissions(reaching, fs::perms::owner_all);
    base::tools::Pointed soffice{"soffice", reaching};
    base::tools::Pointed python{"uno-python", reaching};
    const auto drawn = draw(test_support::write_file(home_ / "notes.docx", "x"));
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(test_support::read_file(drawn->pdf), "%PDF-1.4 drawn");
    EXPECT_TRUE(listener.requests().empty()) << listener.requests().front().path;
}

TEST_F(DrawnByLibreOffice, AConversionReadsTheBytesByTheirKindAndHandsOnWhatItWrote) {
    test_support::StandIn soffice{{"soffice", "uno-python"}};
    const struct {
        std::string kind, written, import, format;
    } cases[] = {
        {"pages", "docx", "Apple Pages", "MS Word 2007 XML"},
        {"numbers", "xlsx", "Apple Numbers", "Calc MS Excel 2007 XML"},
        {"key", "pptx", "Apple Keynote", "Impress MS PowerPoint 2007 XML"},
    };
    for (const auto& c : cases) {
        soffice.forget_calls();
        soffice.answer({{.when = {"--accept=pipe"}, .hang = true},
                        {.when = {"draw"}, .out = "drawn", .write = "-1", .file = "PK made"}});
        const auto made = libreoffice::converted("their bytes", c.kind, 100);
        ASSERT_TRUE(made) << c.kind;
        EXPECT_EQ(*made, "PK made");
        const auto calls = of(soffice, true);
        ASSERT_EQ(calls.size(), 1u);
        const fs::path drawing = fs::path{calls[0][5]}.parent_path();
        EXPECT_EQ(std::vector(calls[0].begin() + 5, calls[0].end()),
                  (std::vector<std::string>{(drawing / ("document." + c.kind)).string(), c.import, c.format,
                                            (drawing / ("document." + c.written)).string()}));
    }
    libreoffice::rest();
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
}

TEST_F(DrawnByLibreOffice, AConversionThatGivesNothingSaysWhy) {
    test_support::StandIn soffice{{"soffice", "uno-python"}};
    using Why = libreoffice::Unconverted::Why;
    const auto why = [](std::string_view kind) -> std::pair<Why, std::string> {
        const auto made = libreoffice::converted("their bytes", kind, 100, 30s);
        if (made) return {Why::not_set_up, "made " + *made};
        return {made.error().why, made.error().words};
    };
    // It cannot load the document and says so, or its Python ends without an answer.
    soffice.answer({{.when = {"draw"}, .exit = 5, .err = "a warning\nsource file could not be loaded\n"}});
    EXPECT_EQ(why("numbers"), std::pair(Why::unread, std::string{"source file could not be loaded"}));
    soffice.answer({{.when = {"draw"}, .exit = 1}});
    EXPECT_EQ(why("key"), std::pair(Why::unread, std::string{}));
    // A kind it converts to nothing, and no LibreOffice.
    EXPECT_EQ(why("docx"), std::pair(Why::not_set_up, std::string{}));
    {
        base::tools::Pointed missing{"soffice", root_.path() / "no-such-program"};
        EXPECT_EQ(why("pages"), std::pair(Why::not_set_up, std::string{}));
    }
    soffice.answer({{.when = {"draw"}, .hang = true}});
    const auto made = libreoffice::converted("their bytes", "pages", 100, 1s);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().why, Why::timed_out);
    libreoffice::rest();
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
}

// The real LibreOffice, as scripts/deps installs it.
class RealLibreOffice : public DrawnByLibreOffice {
protected:
    RealLibreOffice() {
        EXPECT_TRUE(libreoffice::draws("docx")) << "LibreOffice is not installed here (scripts/deps)";
    }
};

TEST_F(RealLibreOffice, TwoDocumentsDrawnAtOnceBothComeOut) {
    const fs::path plan = test_support::write_file(
        home_ / "plan.docx",
        test_support::docx_of("Quarterly plan", {{"Team", "Budget"}, {"North", "1200"}}));
    const fs::path sums = test_support::write_file(
        home_ / "sums.xlsx", test_support::xlsx_of({{"Month", "Total"}, {"May", "42"}}));
    std::expected<Exported, std::string> drawn_plan, drawn_sums;
    {
        std::jthread one{[&] { drawn_plan = draw(plan); }};
        std::jthread two{
            [&] { drawn_sums = exported(computer_, acts::Handed::own(sums), "sums.xlsx", *cache_); }};
    }
    for (const auto* drawn : {&drawn_plan, &drawn_sums}) {
        ASSERT_TRUE(*drawn) << drawn->error();
        EXPECT_EQ((*drawn)->app, "LibreOffice");
        EXPECT_TRUE(test_support::read_file((*drawn)->pdf).starts_with("%PDF-"));
    }
    handed_.push_back(drawn_sums->pdf);
    libreoffice::rest();
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
    EXPECT_EQ(test_support::names_in(home_), (std::vector<std::string>{"plan.docx", "sums.xlsx"}));
}

TEST_F(RealLibreOffice, APictureADocumentLinksToIsNeverFetched) {
    // Drawn after another document by the same LibreOffice, and again by one started on the profile kept warm
    // from it.
    const auto first =
        draw(test_support::write_file(home_ / "first.docx", test_support::docx_of("First", {})));
    ASSERT_TRUE(first) << first.error();
    test_support::Executor linked;
    const fs::path plan = test_support::write_file(
        home_ / "plan.docx",
        test_support::docx_of("Quarterly plan", {{"Team", "Budget"}}, linked.api() + "/linked.png"));
    const pid_t office = libreoffice::office().running();
    const auto drawn = draw(plan);
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(libreoffice::office().running(), office);
    EXPECT_TRUE(test_support::read_file(drawn->pdf).starts_with("%PDF-"));
    libreoffice::rest();
    ::utimensat(AT_FDCWD, plan.c_str(), nullptr, 0);
    const auto warm = draw(plan);
    ASSERT_TRUE(warm) << warm.error();
    EXPECT_NE(libreoffice::office().running(), office);
    EXPECT_TRUE(test_support::read_file(warm->pdf).starts_with("%PDF-"));
    EXPECT_TRUE(linked.requests().empty()) << linked.requests().front().path;
}

TEST_F(RealLibreOffice, AWebPageNamedAsADocumentIsNotDrawnAndFetchesNothing) {
    test_support::Executor linked;
    const fs::path page = test_support::write_file(
        home_ / "notes.docx",
        fmt::format("<html><head><link rel=\"stylesheet\" href=\"{0}/style.css\"></head>"
                    "<body><p>Notes</p><img src=\"{0}/picture.png\"></body></html>\n",
                    linked.api()));
    EXPECT_EQ(draw(page), std::unexpected(kWroteNothingOfNotes));
    EXPECT_TRUE(linked.requests().empty()) << linked.requests().front().path;
}

TEST_F(RealLibreOffice, ACorruptDocumentIsRefusedAndTheNextIsDrawnAndNoProcessOutlivesTheProgram) {
    const std::string whole = test_support::docx_of("Cut short", {{"a", "b"}});
    const fs::path broken = test_support::write_file(home_ / "notes.docx", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(draw(broken), std::unexpected(kWroteNothingOfNotes));
    const auto next = draw(test_support::write_file(home_ / "plan.docx", whole));
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(test_support::read_file(next->pdf).starts_with("%PDF-"));
    libreoffice::rest();
    EXPECT_FALSE(runs_within(temp_));
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
}

// Another user of the computer, of the member's group, cannot reach the program's LibreOffice through the pipe
// LibreOffice makes for itself in the shared temporary folder (over which a second LibreOffice on its profile
// would hand it a command line, pipes to listen on among it), whatever mask the program has.
TEST_F(RealLibreOffice, AnotherUserReachesNotThePipeItMakesForItself) {
    if (!test_support::Stranger::here()) GTEST_SKIP() << "another user is had only by a test run as root";
    const fs::path plan = test_support::write_file(home_ / "plan.docx", test_support::docx_of("Plan", {}));
    const mode_t mask = ::umask(002);
    const auto drawn = draw(plan);
    ::umask(mask);
    ASSERT_TRUE(drawn) << drawn.error();
    std::vector<fs::path> own;
    std::vector<pid_t> office = test_support::running_below(libreoffice::office().running());
    office.push_back(libreoffice::office().running());
    for (const pid_t process : office)
        for (const fs::path& pipe : test_support::listening_at(process))
            if (pipe.filename().string().find("_SingleOfficeIPC_") != std::string::npos) own.push_back(pipe);
    ASSERT_EQ(own.size(), 1u);
    test_support::Stranger knocking{"connect", own.front()};
    EXPECT_EQ(knocking.said(), fmt::format("refused {}", EACCES));
}

}  // namespace
}  // namespace computer::see
