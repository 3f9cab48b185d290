#include "computer/see/libreoffice.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/family.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "computer/see/export.hpp"
#include "mac/temporary.hpp"
#include "support/executor.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/office_files.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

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

// A member's home of documents no app of the Mac's draws (this build has none), a private temporary folder,
// and a cache of the test's own.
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
        for (const auto& pdf : handed_)
            fs::remove(pdf);
    }

    std::expected<Exported, std::string> draw(const fs::path& path) {
        auto drawn = exported(computer_, path, path.filename().string(), *cache_);
        if (drawn) handed_.push_back(drawn->pdf);
        return drawn;
    }
    // What a run leaves in the temporary folder: nothing of its own, whatever the kept exports are.
    std::vector<std::string> runs_left() const {
        std::vector<std::string> left;
        for (const auto& name : test_support::names_in(temp_))
            if (name.starts_with("wenlox-soffice-")) left.push_back(name);
        return left;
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

TEST_F(DrawnByLibreOffice, ARunReadsACopyInAPrivateFolderAndLeavesOnlyThePdf) {
    test_support::StandIn soffice{{"soffice"}};
    soffice.answer({{.when = {"--convert-to"}, .write = "--outdir/document.pdf", .file = std::string{kPdfType}}});
    const fs::path plan = test_support::write_file(home_ / "Plan.docx", "words");

    const auto first = draw(plan);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->app, "LibreOffice");
    EXPECT_EQ(first->pdf.parent_path(), temp_);
    EXPECT_EQ(test_support::read_file(first->pdf), kPdfType);

    const auto calls = soffice.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& args = calls[0];
    ASSERT_EQ(args.size(), 12u);
    // The run's folder: a new name in the member's temporary folder, holding the profile, the output and
    // the copy it reads.
    const fs::path run = fs::path{args.back()}.parent_path();
    EXPECT_EQ(run.parent_path(), temp_);
    const std::string name = run.filename().string();
    EXPECT_TRUE(name.starts_with("wenlox-soffice-") && base::is_uuid(name.substr(15))) << name;
    EXPECT_EQ(args, (std::vector<std::string>{
                        "--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                        "-env:UserInstallation=file://" + (run / "profile").string(),
                        "--infilter=MS Word 2007 XML", "--convert-to", "pdf", "--outdir",
                        (run / "out").string(), (run / "document.docx").string()}));
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
    // Nothing lands beside the member's document.
    EXPECT_EQ(test_support::names_in(home_), std::vector<std::string>{"Plan.docx"});

    // Unchanged, it is handed out again from the kept export.
    const auto second = draw(plan);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->app, "LibreOffice");
    EXPECT_EQ(soffice.calls().size(), 1u);
}

TEST_F(DrawnByLibreOffice, AFolderNameOfAnyBytesIsHandedAsAFileAddress) {
    const fs::path odd = fs::canonical(root_.path()) / "a b%c#";
    fs::create_directories(odd);
    fs::permissions(odd, fs::perms::owner_all);
    ::mac::Installed<::mac::Temporary> temporary{
        ::mac::temporary_over({.tmpdir = odd.string(), .shared = root_.path(), .uid = ::geteuid()})};
    test_support::StandIn soffice{{"soffice"}};
    const fs::path plan = test_support::write_file(home_ / "Plan.docx", "words");
    (void)libreoffice::export_pdf(plan, "Plan.docx", odd / "out.pdf", 30s);
    const auto calls = soffice.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string profile = calls[0][5];
    EXPECT_TRUE(profile.starts_with("-env:UserInstallation=file://" + fs::canonical(root_.path()).string() +
                                    "/a%20b%25c%23/wenlox-soffice-"))
        << profile;
    EXPECT_TRUE(profile.ends_with("/profile")) << profile;
}

TEST_F(DrawnByLibreOffice, RefusalsKeepTheirWordsAndLeaveNothing) {
    const fs::path notes = test_support::write_file(home_ / "notes.docx", "x");
    const fs::path talk = test_support::write_file(home_ / "talk.odp", "x");
    test_support::StandIn soffice{{"soffice"}};

    // A kind LibreOffice is not asked to draw, and no LibreOffice at all: the answers of a computer where no
    // app draws them.
    EXPECT_EQ(draw(talk), std::unexpected(acts::why(
                              "no_means", "Nothing was seen: no app on this computer draws talk.odp.")));
    {
        base::tools::Pointed missing{"soffice", root_.path() / "no-such-program"};
        EXPECT_EQ(draw(notes),
                  std::unexpected(
                      acts::why("no_means", "Nothing was seen: no app on this computer draws notes.docx.")));
    }
    // A document it cannot read, or that makes it crash, leaves no PDF.
    for (const int exit : {1, 0, 134}) {
        soffice.answer({{.exit = exit, .err = "Error: source file could not be loaded"}});
        EXPECT_EQ(draw(notes), std::unexpected(kWroteNothingOfNotes)) << exit;
    }
    // A run that crashes after writing part of a PDF hands on none of it.
    const fs::path crashes =
        test_support::write_file(root_.path() / "crashes",
                                 "#!/bin/bash\n"
                                 "while (($#)); do\n"
                                 "    [[ $1 == --outdir ]] && printf '%%PDF-1.4 half' >\"$2/document.pdf\"\n"
                                 "    shift\n"
                                 "done\n"
                                 "kill -s SEGV $$\n");
    fs::permissions(crashes, fs::perms::owner_all);
    {
        base::tools::Pointed crashing{"soffice", crashes};
        EXPECT_EQ(draw(notes), std::unexpected(kWroteNothingOfNotes));
    }
    // The member keeps it from the agent.
    computer_.update([](Config& config) { config.never_apps = {"LibreOffice"}; });
    const auto kept_out = draw(notes);
    ASSERT_FALSE(kept_out);
    EXPECT_EQ(kept_out.error(), apps::ensure_app(computer_, "LibreOffice").value());

    EXPECT_EQ(soffice.calls().size(), 3u);
    EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
    EXPECT_TRUE(cache_->kept().empty());
}

TEST_F(DrawnByLibreOffice, ARunPastItsLimitIsKilledWithWhatItStarted) {
    const fs::path pid_file = root_.path() / "child.pid";
    test_support::ScopedEnv pid{"STAND_IN_PID", pid_file.string()};
    base::tools::Pointed hangs{"soffice", test_support::stand_in("leave-child")};
    const fs::path notes = test_support::write_file(home_ / "notes.docx", "x");

    const auto drawn = libreoffice::export_pdf(notes, "notes.docx", temp_ / "out.pdf", 1s);
    EXPECT_EQ(drawn,
              std::unexpected(std::string{"Nothing was seen: LibreOffice did not open notes.docx \u2014 "
                                          "it may be showing a dialog of its own about the file."}));
    const pid_t child = std::stoi(test_support::read_file(pid_file));
    EXPECT_TRUE(test_support::process_ends(child));
    EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
}

TEST_F(DrawnByLibreOffice, ARunHasNoNetworkToReachAnAddressOn) {
    if (libreoffice::offline().empty()) GTEST_SKIP() << "this system lets no program have a network of its own";
    test_support::Executor listener;
    // A LibreOffice that asks the listener for a stylesheet before it draws.
    const fs::path reaching = test_support::write_file(
        root_.path() / "reaching",
        fmt::format("#!/bin/bash\n"
                    "(exec 3<>/dev/tcp/127.0.0.1/{} && printf 'GET /style.css HTTP/1.0\\r\\n\\r\\n' >&3 &&\n"
                    "    read -r -t 10 -u 3 answer) 2>/dev/null\n"
                    "while (($#)); do\n"
                    "    [[ $1 == --outdir ]] && printf '%%PDF-1.4 drawn' >\"$2/document.pdf\"\n"
                    "    shift\n"
                    "done\n",
                    listener.port()));
    fs::permissions(reaching, fs::perms::owner_all);
    base::tools::Pointed soffice{"soffice", reaching};
    const auto drawn = draw(test_support::write_file(home_ / "notes.docx", "x"));
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(test_support::read_file(drawn->pdf), "%PDF-1.4 drawn");
    EXPECT_TRUE(listener.requests().empty()) << listener.requests().front().path;
}

TEST_F(DrawnByLibreOffice, AConversionReadsTheBytesByTheirKindAndHandsOnWhatItWrote) {
    test_support::StandIn soffice{{"soffice"}};
    const struct {
        std::string kind, written, import, format;
    } cases[] = {
        {"pages", "docx", "Apple Pages", "docx:MS Word 2007 XML"},
        {"numbers", "xlsx", "Apple Numbers", "xlsx:Calc MS Excel 2007 XML"},
        {"key", "pptx", "Apple Keynote", "pptx:Impress MS PowerPoint 2007 XML"},
    };
    for (const auto& c : cases) {
        soffice.forget_calls();
        soffice.answer(
            {{.when = {"--convert-to"}, .write = "--outdir/document." + c.written, .file = "PK made"}});
        const auto made = libreoffice::converted("their bytes", c.kind, 100);
        ASSERT_TRUE(made) << c.kind;
        EXPECT_EQ(*made, "PK made");
        const auto calls = soffice.calls();
        ASSERT_EQ(calls.size(), 1u);
        const fs::path run = fs::path{calls[0].back()}.parent_path();
        EXPECT_EQ(calls[0], (std::vector<std::string>{
                                "--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                                "-env:UserInstallation=file://" + (run / "profile").string(),
                                "--infilter=" + c.import, "--convert-to", c.format, "--outdir",
                                (run / "out").string(), (run / ("document." + c.kind)).string()}));
    }
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
}

TEST_F(DrawnByLibreOffice, AConversionThatGivesNothingSaysWhy) {
    test_support::StandIn soffice{{"soffice"}};
    using Why = libreoffice::Unconverted::Why;
    const auto why = [](std::string_view kind) -> std::pair<Why, std::string> {
        const auto made = libreoffice::converted("their bytes", kind, 100, 30s);
        if (made) return {Why::not_set_up, "made " + *made};
        return {made.error().why, made.error().words};
    };
    // It cannot load the document, says so or not, or crashes.
    soffice.answer({{.exit = 0, .err = "Warning: a warning\nError: source file could not be loaded\n"}});
    EXPECT_EQ(why("numbers"), std::pair(Why::unread, std::string{"source file could not be loaded"}));
    soffice.answer({{.exit = 1}});
    EXPECT_EQ(why("key"), std::pair(Why::unread, std::string{}));
    // A kind it converts to nothing, and no LibreOffice.
    EXPECT_EQ(why("docx"), std::pair(Why::not_set_up, std::string{}));
    {
        base::tools::Pointed missing{"soffice", root_.path() / "no-such-program"};
        EXPECT_EQ(why("pages"), std::pair(Why::not_set_up, std::string{}));
    }
    soffice.answer({{.hang = true}});
    const auto made = libreoffice::converted("their bytes", "pages", 100, 1s);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().why, Why::timed_out);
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
        std::jthread two{[&] { drawn_sums = exported(computer_, sums, "sums.xlsx", *cache_); }};
    }
    for (const auto* drawn : {&drawn_plan, &drawn_sums}) {
        ASSERT_TRUE(*drawn) << drawn->error();
        EXPECT_EQ((*drawn)->app, "LibreOffice");
        EXPECT_TRUE(test_support::read_file((*drawn)->pdf).starts_with("%PDF-"));
    }
    handed_.push_back(drawn_sums->pdf);
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
    EXPECT_EQ(test_support::names_in(home_), (std::vector<std::string>{"plan.docx", "sums.xlsx"}));
}

TEST_F(RealLibreOffice, APictureADocumentLinksToIsNeverFetched) {
    // Drawn after another document, so that it runs on the profile kept warm from that one's run.
    const auto first =
        draw(test_support::write_file(home_ / "first.docx", test_support::docx_of("First", {})));
    ASSERT_TRUE(first) << first.error();
    test_support::Executor linked;
    const fs::path plan = test_support::write_file(
        home_ / "plan.docx",
        test_support::docx_of("Quarterly plan", {{"Team", "Budget"}}, linked.api() + "/linked.png"));
    const auto drawn = draw(plan);
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_TRUE(test_support::read_file(drawn->pdf).starts_with("%PDF-"));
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
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
}

TEST_F(RealLibreOffice, ACorruptDocumentIsRefusedAndNoProcessStays) {
    const std::string whole = test_support::docx_of("Cut short", {{"a", "b"}});
    const fs::path broken = test_support::write_file(home_ / "notes.docx", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(draw(broken), std::unexpected(kWroteNothingOfNotes));
    EXPECT_FALSE(runs_within(temp_));
    EXPECT_EQ(runs_left(), std::vector<std::string>{});
}

}  // namespace
}  // namespace computer::see
