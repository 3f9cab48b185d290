#include "computer/see/export.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/digest.hpp"
#include "base/hook.hpp"
#include "base/proc.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/mac.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "computer/scripts/iwork_export.hpp"
#include "computer/see/mac.hpp"
#include "mac/temporary.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "support/ticker.hpp"

namespace computer::see {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Answer;

constexpr std::string_view kPdf = "%PDF-1.4 drawn";
const fs::path kPages = "/Applications/Pages.app";
const fs::path kWord = "/Applications/Microsoft Word.app";

// A member's home with documents whose default app the fake workspace names, a private temporary folder, the
// Office apps' container, and `osascript` and `open` played by the stand-in. Pages does not run, so its
// documents are drawn by the export script, which the stand-in answers by writing a PDF at its destination.
class ExportCache : public testing::Test, protected test_support::GrantedHome {
protected:
    ExportCache() : GrantedHome({""}) {
        fs::create_directories(temp_);
        fs::permissions(temp_, fs::perms::owner_all);
        fs::create_directories(home_ / "Library/Group Containers/UBF8T346G9.Office");
        exporting({});
    }

    // A Pages document of that name, with its default app.
    fs::path document(std::string_view name, const fs::path& app = kPages) {
        const fs::path path = test_support::write_file(home_ / name, "words of " + std::string{name});
        workspace_->default_for_file[path] = app;
        return path;
    }
    // The export script's runs write the PDF; `more` answer before it.
    void exporting(std::vector<Answer> more) {
        more.push_back({.when = {"JavaScript"}, .out = "ok", .write = "-1", .file = std::string{kPdf}});
        tools_.answer(more);
    }
    std::size_t exports_run() const {
        std::size_t runs = 0;
        for (const auto& call : tools_.calls())
            runs += call.size() > 1 && call[1] == "JavaScript";
        return runs;
    }
    std::expected<Exported, std::string> draw(const fs::path& path) {
        auto drawn = exported(computer_, acts::Handed::own(path), path.filename().string(), *cache_);
        if (drawn) handed_.push_back(drawn->pdf);
        return drawn;
    }
    // Every hand-out is the caller's to delete.
    ~ExportCache() override {
        for (const auto& pdf : handed_)
            fs::remove(pdf);
    }
    std::vector<std::string> temporary_names() const { return test_support::names_in(temp_); }

    const fs::path temp_ = root_ / "tmp";
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = temp_.string(), .shared = root_, .uid = ::geteuid()})};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    test_support::StandIn tools_{{"osascript", "open"}};
    // Only the Mac's apps draw here.
    base::tools::Pointed no_soffice_{"soffice", ""};
    test_support::OpenProgram opener_;
    std::unique_ptr<Exports> cache_ = std::make_unique<Exports>();
    std::vector<fs::path> handed_;
};

// The Mac's words for a drawing it keeps from the program, and this computer's, which has no Full Disk
// Access.
TEST(SeeWords, TheMacsWordsStandBesideThisComputers) {
    EXPECT_EQ(
        kMayNotReads,
        (base::Worded{.on_mac = "Nothing was seen: macOS has not let the wenlox app read what {} drew of "
                                "{}. The member can allow it with Full Disk Access, in wenlox's Settings "
                                "(This computer) \u2014 say so in one line.",
                      .on_linux = "Nothing was seen: this computer did not let the wenlox app read what {} "
                                  "drew of {} (its file permissions keep it out) \u2014 say so in one "
                                  "line."}));
    EXPECT_EQ(
        mac::kNoScreenRecordings,
        (base::Worded{.on_mac = "macOS is not giving the wenlox app Screen Recording access.",
                      .on_linux = "Other apps' windows are pictured on an X display, or in a Wayland session "
                                  "through the desktop's screenshot portal (xdg-desktop-portal), and this "
                                  "session has neither."}));
}

TEST_F(ExportCache, ASecondPictureOfAnUnchangedDocumentCopiesTheKeptExport) {
    const fs::path plan = document("Plan.pages");
    const auto first = draw(plan);
    ASSERT_TRUE(first) << first.error();
    const auto second = draw(plan);
    ASSERT_TRUE(second) << second.error();

    EXPECT_EQ(exports_run(), 1u);
    EXPECT_EQ(first->app, "Pages");
    EXPECT_EQ(second->app, "Pages");
    EXPECT_NE(first->pdf, second->pdf);
    for (const auto& pdf : {first->pdf, second->pdf}) {
        EXPECT_EQ(test_support::read_file(pdf), kPdf);
        EXPECT_EQ(pdf.parent_path(), temp_);
        EXPECT_TRUE(pdf.filename().string().starts_with("wenlox-see-")) << pdf;
        EXPECT_TRUE(pdf.filename().string().ends_with(".pdf")) << pdf;
    }
    // The export script had the app, the document and the hand-out file as its arguments.
    const auto calls = tools_.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 7u);
    EXPECT_EQ(calls[0][0], "-l");
    EXPECT_EQ(calls[0][2], "-e");
    EXPECT_EQ((std::vector<std::string>{calls[0].begin() + 4, calls[0].end()}),
              (std::vector<std::string>{"Pages", plan.string(), first->pdf.string()}));

    const auto kept = cache_->kept();
    ASSERT_EQ(kept.size(), 1u);
    const Kept& entry = kept.at(plan);
    EXPECT_EQ(entry.app, "Pages");
    EXPECT_EQ(entry.pdf.parent_path(), exports_dir().value());
    EXPECT_EQ(exports_dir().value(), temp_ / fmt::format("wenlox-see-exports-{}", ::getpid()));
    EXPECT_EQ(test_support::read_file(entry.pdf), kPdf);
}

TEST_F(ExportCache, ADocumentTouchedWhileItsAppDrawsItIsShownButNotKept) {
    const fs::path plan = document("Plan.pages");
    {
        // The member saves the document while the app is still drawing it.
        base::Replaced touched{readable, [&](const fs::path&) -> std::optional<int> {
                                   fs::last_write_time(plan, fs::last_write_time(plan) + 5s);
                                   return std::nullopt;
                               }};
        const auto drawn = draw(plan);
        ASSERT_TRUE(drawn) << drawn.error();
        EXPECT_EQ(test_support::read_file(drawn->pdf), kPdf);
    }
    EXPECT_TRUE(cache_->kept().empty());
    ASSERT_TRUE(draw(plan));
    EXPECT_EQ(exports_run(), 2u);
    EXPECT_EQ(cache_->kept().size(), 1u);
}

TEST_F(ExportCache, ANinthDocumentDropsTheLeastRecentlyUsedExport) {
    std::vector<fs::path> documents;
    for (int i = 1; i <= 9; ++i)
        documents.push_back(document(fmt::format("d{}.pages", i)));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(draw(documents[i]));
    const fs::path second_kept = cache_->kept().at(documents[1]).pdf;
    ASSERT_TRUE(draw(documents[0]));  // the first is used again, so the second is the oldest
    ASSERT_TRUE(draw(documents[8]));

    const auto kept = cache_->kept();
    EXPECT_EQ(kept.size(), kMostKept);
    EXPECT_FALSE(kept.contains(documents[1]));
    EXPECT_TRUE(kept.contains(documents[0]));
    EXPECT_TRUE(kept.contains(documents[8]));
    EXPECT_FALSE(fs::exists(second_kept));
    EXPECT_EQ(test_support::names_in(exports_dir().value()).size(), kMostKept);
    EXPECT_EQ(exports_run(), 9u);
}

TEST_F(ExportCache, WhatNoLongerHoldsIsExportedAgain) {
    // A kept PDF someone removed.
    const fs::path plan = document("Plan.pages");
    ASSERT_TRUE(draw(plan));
    fs::remove(cache_->kept().at(plan).pdf);
    ASSERT_TRUE(draw(plan));
    EXPECT_EQ(exports_run(), 2u);
    EXPECT_TRUE(fs::exists(cache_->kept().at(plan).pdf));

    // A document whose metadata cannot be read is exported every time and never kept.
    const fs::path gone = home_ / "gone.pages";
    workspace_->default_for_file[gone] = kPages;
    ASSERT_TRUE(draw(gone));
    ASSERT_TRUE(draw(gone));
    EXPECT_EQ(exports_run(), 4u);
    EXPECT_FALSE(cache_->kept().contains(gone));

    // A link and the file it leads to are two documents.
    const fs::path link = home_ / "link.pages";
    fs::create_symlink(plan, link);
    workspace_->default_for_file[link] = kPages;
    ASSERT_TRUE(draw(link));
    ASSERT_TRUE(draw(plan));
    EXPECT_EQ(exports_run(), 5u);
    EXPECT_EQ(cache_->kept().size(), 2u);
}

TEST_F(ExportCache, ADocumentAnotherAppWouldNowDrawIsExportedByIt) {
    // Word runs and opens the document when asked; the document script then exports and closes it.
    workspace_->apps = {
        ::mac::RunningApp{.bundle = kWord, .shown = "Microsoft Word", .pid = 8, .regular = true}};
    // The container's name is in Word's destination alone.
    exporting({{.when = {"leave"}, .out = "no"},
               {.when = {"UBF8T346G9"}, .out = "ok", .write = "4", .file = "%PDF word"}});
    const fs::path report = document("Report.docx", kWord);
    const auto by_word = draw(report);
    ASSERT_TRUE(by_word) << by_word.error();
    EXPECT_EQ(by_word->app, "Microsoft Word");
    EXPECT_EQ(by_word->pdf.parent_path(), home_ / "Library/Group Containers/UBF8T346G9.Office");

    workspace_->default_for_file[report] = kPages;
    const auto by_pages = draw(report);
    ASSERT_TRUE(by_pages) << by_pages.error();
    EXPECT_EQ(by_pages->app, "Pages");
    EXPECT_EQ(test_support::read_file(by_pages->pdf), kPdf);
    EXPECT_EQ(exports_run(), 1u);
    EXPECT_EQ(cache_->kept().at(report).app, "Pages");
}

// The process id of a program that has ended.
pid_t ended_pid() {
    auto ran = base::proc::start({.program = "/bin/true"});
    EXPECT_TRUE(ran) << ran.error();
    if (!ran) return 0;
    EXPECT_TRUE(test_support::eventually([&] { return ran->ended().has_value(); }));
    return ran->pid();
}

TEST_F(ExportCache, EarlierRunsExportsFoldersGoAtFirstUse) {
    const pid_t ended = ended_pid(), living = ::getppid();
    test_support::write_file(temp_ / fmt::format("wenlox-see-exports-{}", ended) / "old.pdf", "old");
    test_support::write_file(temp_ / fmt::format("wenlox-see-exports-{}", ::getpid()) / "old.pdf", "old");
    // Another program of the member's, on settings of its own, keeps its exports while it runs.
    test_support::write_file(temp_ / fmt::format("wenlox-see-exports-{}", living) / "theirs.pdf", "theirs");
    test_support::write_file(temp_ / "wenlox-see-exportsX" / "keep.pdf", "mine");
    test_support::write_file(temp_ / "wenlox-see-exports-" / "old.pdf", "old");
    test_support::write_file(temp_ / "wenlox-see-export-2" / "keep.pdf", "mine");
    Exports fresh;
    EXPECT_EQ(temporary_names(),
              (std::vector<std::string>{"wenlox-see-export-2", fmt::format("wenlox-see-exports-{}", living),
                                        "wenlox-see-exportsX"}));
}

TEST_F(ExportCache, TheScratchOfPicturesIsSweptAndNothingElse) {
    const std::string uuid = "0f8e2a4c-9d1b-4e7a-8c3f-5b6d7e8f9a01";
    const std::string ended = fmt::format("{}-{}", ended_pid(), uuid);
    const std::string ours = fmt::format("{}-{}", ::getpid(), uuid);
    const std::string theirs = fmt::format("{}-{}", ::getppid(), uuid);
    // What programs that ended left, and what earlier builds named by a UUID alone.
    for (const std::string& mark : {ended, uuid}) {
        for (const std::string& name : {"wenlox-see-" + mark + ".pdf", "wenlox-see-" + mark + ".jpg"})
            test_support::write_file(temp_ / name, "left");
        for (const std::string& name : {"wenlox-see-" + mark, "wenlox-soffice-" + mark})
            test_support::write_file(temp_ / name / "document.docx", "left");
    }
    // What a program that runs is making: this one's, and another's of the member's.
    for (const std::string& mark : {ours, theirs}) {
        test_support::write_file(temp_ / ("wenlox-see-" + mark + ".pdf"), "making");
        test_support::write_file(temp_ / ("wenlox-soffice-" + mark) / "document.docx", "making");
    }
    for (const std::string& name : std::initializer_list<std::string>{
             "wenlox-see-notes.pdf", "wenlox-see-" + uuid + ".png", "wenlox-pdf-" + uuid,
             "wenlox-see-" + uuid.substr(1) + ".pdf", "theirs-" + uuid + ".pdf",
             "wenlox-see-x-" + uuid + ".pdf", "wenlox-see-0" + ended + ".pdf"})
        test_support::write_file(temp_ / name, "kept");
    const std::vector<std::string> others_kept = {"theirs-" + uuid + ".pdf",
                                                  "wenlox-pdf-" + uuid,
                                                  "wenlox-see-0" + ended + ".pdf",
                                                  "wenlox-see-" + ours + ".pdf",
                                                  "wenlox-see-" + theirs + ".pdf",
                                                  "wenlox-see-" + uuid + ".png",
                                                  "wenlox-see-" + uuid.substr(1) + ".pdf",
                                                  "wenlox-see-notes.pdf",
                                                  "wenlox-see-x-" + uuid + ".pdf",
                                                  "wenlox-soffice-" + ours,
                                                  "wenlox-soffice-" + theirs};
    const auto sorted = [](std::vector<std::string> names) {
        std::ranges::sort(names);
        return names;
    };
    // At the start, this program's own acts may already be making pictures.
    sweep_scratch(Sweep::others);
    EXPECT_EQ(temporary_names(), sorted(others_kept));
    // At its end, its own scratch goes too.
    sweep_scratch(Sweep::ours_too);
    std::vector<std::string> at_end = others_kept;
    std::erase_if(at_end, [&](const std::string& name) { return name.find(ours) != std::string::npos; });
    EXPECT_EQ(temporary_names(), sorted(at_end));
}

TEST_F(ExportCache, ScratchIsMarkedWithTheProgramsProcessId) {
    const std::string mark = scratch_mark();
    const std::string pid = std::to_string(::getpid());
    ASSERT_TRUE(mark.starts_with(pid + "-")) << mark;
    EXPECT_TRUE(base::is_uuid(mark.substr(pid.size() + 1))) << mark;
    EXPECT_NE(scratch_mark(), mark);
}

TEST_F(ExportCache, AnotherDocumentIsDrawnWhileAnExportIsUnderWay) {
    const fs::path slow = document("slow.pages");
    const fs::path quick = document("quick.pages");
    exporting({{.when = {"JavaScript", "slow.pages"}, .write = "-1", .file = "%PDF slow", .gate = true}});

    std::atomic<bool> done = false;
    std::expected<Exported, std::string> slow_drawn = std::unexpected("not yet");
    std::jthread first{[&] {
        slow_drawn = exported(computer_, acts::Handed::own(slow), "slow.pages", *cache_);
        done = true;
    }};
    ASSERT_TRUE(test_support::eventually([&] { return tools_.calls().size() == 1; }));

    const auto quick_drawn = draw(quick);
    ASSERT_TRUE(quick_drawn) << quick_drawn.error();
    EXPECT_FALSE(done);
    EXPECT_TRUE(cache_->kept().contains(quick));

    tools_.open_gate();
    first.join();
    ASSERT_TRUE(slow_drawn) << slow_drawn.error();
    handed_.push_back(slow_drawn->pdf);
    EXPECT_EQ(test_support::read_file(slow_drawn->pdf), "%PDF slow");
    EXPECT_EQ(cache_->kept().size(), 2u);
}

TEST_F(ExportCache, RefusalsLeaveNothingBehind) {
    const fs::path plan = document("Plan.pages");
    const struct {
        std::optional<int> error;
        std::string text;
    } cases[] = {
        {ENOENT,
         "Nothing was seen: Pages wrote no picture of Plan.pages. It may have a problem with the file \u2014 "
         "opened there, a file it has to repair says so. Its words can still be read (ComputerReadFile); say "
         "that you have not seen how it looks."},
        {EACCES,
         "Nothing was seen: this computer did not let the wenlox app read what Pages drew of Plan.pages (its "
         "file permissions keep it out) \u2014 say so in one line."},
        {EIO, "Nothing was seen: what Pages drew of Plan.pages could not be read (Input/output error)."},
    };
    for (const auto& c : cases) {
        base::Replaced opened{readable, [&](const fs::path&) { return c.error; }};
        EXPECT_EQ(draw(plan), std::unexpected(c.text));
        EXPECT_EQ(temporary_names(), std::vector<std::string>{}) << c.text;
    }
    // Nothing written at all, through the real opening.
    tools_.answer({{.when = {"JavaScript"}, .out = "ok"}});
    EXPECT_EQ(draw(plan), std::unexpected(cases[0].text));

    // No app draws it; the app's folder is missing; the app is kept from the agent.
    const fs::path notes = test_support::write_file(home_ / "notes.docx", "x");
    tools_.answer({{.exit = 1, .err = "Can\u2019t get application."}});
    EXPECT_EQ(draw(notes), std::unexpected(acts::why(
                               "no_means", "Nothing was seen: no app on this computer draws notes.docx.")));
    workspace_->default_for_file[notes] = kWord;
    fs::remove_all(home_ / "Library");
    EXPECT_EQ(draw(notes), std::unexpected(acts::why("no_means",
                                                     "Nothing was seen: Microsoft Word is not set up on this "
                                                     "computer, so it cannot draw notes.docx.")));
    computer_.update([](Config& config) { config.never_apps = {"Microsoft Word"}; });
    const auto kept_out = draw(notes);
    ASSERT_FALSE(kept_out);
    EXPECT_EQ(kept_out.error(), apps::ensure_app(computer_, "Microsoft Word").value());
    EXPECT_EQ(temporary_names(), std::vector<std::string>{});
    EXPECT_TRUE(cache_->kept().empty());
}

// Word and Keynote run; the document script and the export script are the stand-in's.
class ExportPdf : public ExportCache {
protected:
    ExportPdf() {
        workspace_->apps = {
            ::mac::RunningApp{.bundle = kWord, .shown = "Microsoft Word", .pid = 8, .regular = true},
            ::mac::RunningApp{
                .bundle = "/Applications/Keynote.app", .shown = "Keynote", .pid = 9, .regular = true}};
    }
    static const apps::DocApp& row(std::string_view name) {
        for (const auto& app : apps::kDocApps)
            if (app.name == name) return app;
        throw std::invalid_argument("no such app");
    }
    base::ManualClock clock_;
};

TEST_F(ExportPdf, AnOpenDocumentIsExportedWhereItIsAndLeftOpen) {
    tools_.answer({{.when = {"leave"}, .out = "ok"}});
    const fs::path talk = home_ / "Talk.key";
    EXPECT_TRUE(apps::mac::export_pdf(row("Keynote"), talk, temp_ / "out.pdf", clock_));
    const auto calls = tools_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-e", apps::mac::script(row("Keynote")), talk.string(),
                                                  (temp_ / "out.pdf").string(), "leave"}));
}

TEST_F(ExportPdf, KeynotePagesAndNumbersOpenExportAndCloseInOneScript) {
    const fs::path talk = home_ / "Talk.key";
    tools_.answer({{.when = {"leave"}, .out = "no"}, {.when = {"JavaScript"}, .out = "ok"}});
    EXPECT_TRUE(apps::mac::export_pdf(row("Keynote"), talk, temp_ / "out.pdf", clock_));
    const auto calls = tools_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1],
              (std::vector<std::string>{"-l", "JavaScript", "-e", std::string{scripts::iwork_export},
                                        "Keynote", talk.string(), (temp_ / "out.pdf").string()}));

    tools_.answer({{.when = {"leave"}, .out = "no"},
                   {.when = {"JavaScript"}, .exit = 1, .err = "Keynote got an error."}});
    EXPECT_EQ(apps::mac::export_pdf(row("Keynote"), talk, temp_ / "out.pdf", clock_),
              std::unexpected(
                  "Nothing was seen: Keynote did not open Talk.key \u2014 it may be showing a dialog of its "
                  "own about the file."));
}

TEST_F(ExportPdf, AnOfficeAppIsOpenedThenAskedEveryMomentForFortySeconds) {
    const fs::path report = test_support::write_file(home_ / "Report.docx", "x");
    test_support::Ticker ticker{clock_};
    // Word never shows the document.
    tools_.answer({{.when = {"leave"}, .out = "no"}, {.when = {"close"}, .out = "no"}});
    const auto start = clock_.now();
    EXPECT_EQ(apps::mac::export_pdf(row("Microsoft Word"), report, temp_ / "out.pdf", clock_),
              std::unexpected(
                  "Nothing was seen: Microsoft Word did not open Report.docx \u2014 it may be showing a "
                  "dialog of its own about the file."));
    EXPECT_EQ(clock_.now() - start, 58 * apps::mac::kExportEvery);

    auto calls = tools_.calls();
    ASSERT_EQ(calls.size(), 1u + 1u + 59u);
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-g", "-a", "Microsoft Word", report.string()}));
    for (std::size_t i = 2; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].back(), "close");

    // It shows it at the first look.
    test_support::write_file(tools_.folder() / "log", "");
    tools_.answer({{.when = {"leave"}, .out = "no"}, {.when = {"close"}, .out = "ok"}});
    const auto again = clock_.now();
    EXPECT_TRUE(apps::mac::export_pdf(row("Microsoft Word"), report, temp_ / "out.pdf", clock_));
    EXPECT_EQ(clock_.now(), again);
    EXPECT_EQ(tools_.calls().size(), 3u);
}

TEST_F(ExportPdf, AnOfficeDocumentThatWouldRunIsNeverOpened) {
    const fs::path tool = test_support::write_file(home_ / "Macro.docx", "x");
    fs::permissions(tool, fs::perms::owner_all);
    tools_.answer({{.when = {"leave"}, .out = "no"}});
    const auto refused = apps::mac::export_pdf(row("Microsoft Word"), tool, temp_ / "out.pdf", clock_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), apps::held_back(tool)->text);
    EXPECT_EQ(tools_.calls().size(), 1u);
}

}  // namespace
}  // namespace computer::see
