#include "computer/pdf/edit.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/replace.hpp"
#include "computer/pdf.hpp"
#include "computer/pdf/steps.hpp"
#include "mac/temporary.hpp"
#include "support/fake_ax.hpp"
#include "support/fake_media.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

#include <condition_variable>
#include <mutex>

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Answer;

constexpr std::int64_t kPreview = 41;

std::string named(std::string_view pattern, std::string_view name) {
    return fmt::format(fmt::runtime(pattern), name);
}

// A temporary folder that cannot be had.
struct NoTemporary final : ::mac::Temporary {
    std::expected<fs::path, std::string> folder() override { return std::unexpected("Permission denied"); }
};

// A gate a change waits at as it begins to write, until the test opens it.
class Gate {
public:
    void pass() {
        std::unique_lock hold{mutex_};
        ++waiting_;
        opened_.wait(hold, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard hold{mutex_};
            open_ = true;
        }
        opened_.notify_all();
    }
    int waiting() {
        std::lock_guard hold{mutex_};
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

// A member's home holding Plan.pdf (three pages to the fake PDF documents), granted; the member's temporary
// folder one of the test's own, Accessibility trusted and no app open.
class PdfEditing : public testing::Test, protected test_support::GrantedHome {
protected:
    PdfEditing() : GrantedHome({""}) {
        fs::create_directories(temporary_);
        fs::permissions(temporary_, fs::perms::owner_all);
    }

    // The agent read the file as it is now.
    void read_now() { acts::know(computer_, plan_, acts::file_state(plan_)); }
    std::optional<std::string> known() const { return computer_.read().find(plan_.string()); }

    // The change writes `bytes` at its output path, once the gate is open when `gated`.
    void script_writes(std::string bytes = "%PDF changed", bool gated = false) {
        pdfs_->changed->written = std::move(bytes);
        if (gated) pdfs_->changed->on_write = [this] { gate_.pass(); };
    }
    std::size_t changes() {
        std::lock_guard hold{pdfs_->mutex};
        return pdfs_->changes.size();
    }

    std::expected<Json, std::string> edits(const Json& arguments) {
        return edit(computer_, computer_.snapshot().folders, "~/Plan.pdf", arguments);
    }
    static Json turn() { return {{"edits", {{{"op", "rotate_page"}, {"at", "page 2"}, {"by", 90}}}}}; }

    // What the change left in the temporary folder and hidden beside the file.
    std::vector<std::string> left_behind() const {
        std::vector<std::string> names = test_support::names_in(temporary_);
        for (const auto& name : test_support::names_in(home_))
            if (name.starts_with('.')) names.push_back(name);
        return names;
    }

    const fs::path temporary_ = root_ / "tmp";
    const fs::path plan_ = test_support::write_file(home_ / "Plan.pdf", "%PDF three pages");
    test_support::Faked<::mac::PdfDocuments, test_support::FakePdfDocuments> pdfs_;
    Gate gate_;
    test_support::Faked<::mac::Permissions, test_support::FakePermissions> permissions_{true, true};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    test_support::Faked<::mac::Accessibility, test_support::FakeAccessibility> ax_;
    ::mac::Installed<::mac::Temporary> temporary_service_{
        ::mac::temporary_over({.tmpdir = temporary_.string(), .shared = "/nonexistent", .uid = ::geteuid()})};
};

TEST_F(PdfEditing, TheReadVersionIsChangedInPlaceThroughTheScript) {
    fs::permissions(plan_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    read_now();
    const Json before = acts::file_state(plan_);
    script_writes();
    const auto answer = edits(turn());
    ASSERT_TRUE(answer) << answer.error();

    EXPECT_EQ(test_support::read_file(plan_), "%PDF changed");
    EXPECT_EQ(fs::status(plan_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "receipt", "record", "witness"}));
    EXPECT_EQ((*answer)["receipt"], "Changed Plan.pdf on their computer. Turned page 2 90\u00b0 clockwise.");
    EXPECT_EQ((*answer)["record"], Json::parse(R"({"act":"edited","subject":"Plan.pdf","changed":true})"));
    const Json after = acts::file_state(plan_);
    EXPECT_EQ((*answer)["witness"], Json::array({acts::seen(plan_, before, after)}));

    // The document is opened by its path, changed, and written as changed.pdf in a folder of its own.
    EXPECT_EQ(pdfs_->changes, std::vector<fs::path>{plan_});
    EXPECT_EQ(pdfs_->changed->rotations, (std::vector<int>{0, 90, 0}));
    ASSERT_TRUE(pdfs_->changed->out);
    const fs::path out = *pdfs_->changed->out;
    EXPECT_EQ(out.filename(), "changed.pdf");
    EXPECT_EQ(out.parent_path().parent_path(), temporary_);
    const std::string folder = out.parent_path().filename().string();
    ASSERT_TRUE(folder.starts_with("wenlox-pdf-")) << folder;
    EXPECT_TRUE(base::is_uuid(folder.substr(11))) << folder;
    EXPECT_EQ(left_behind(), std::vector<std::string>{});

    // The agent knows what it wrote: a second change needs no new read.
    EXPECT_EQ(known(), base::sha256_hex("%PDF changed"));
    script_writes("%PDF changed twice");
    const auto again = edits({{"anchor", {{"at", "page 1"}}}, {"new_string", ""}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["receipt"], "Changed Plan.pdf on their computer. Removed page 1.");
    EXPECT_EQ(pdfs_->changed->pages, (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(test_support::read_file(plan_), "%PDF changed twice");
}

TEST_F(PdfEditing, OnlyAVersionTheAgentReadIsChanged) {
    fs::create_directory(home_ / "Scans.pdf");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string path;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"never read", [] {}, "~/Plan.pdf", acts::why("unread", named(kNotRead, "Plan.pdf"))},
        {"changed since the read",
         [this] {
             read_now();
             test_support::write_file(plan_, "%PDF edited elsewhere");
         },
         "~/Plan.pdf",
         acts::why("unread",
                   "Nothing was changed: Plan.pdf has changed since you last read it \u2014 it was "
                   "edited outside wenlox. Read it again, then make the change.")},
        {"a folder", [] {}, "~/Scans.pdf", "Scans.pdf is a folder, not a PDF."},
    };
    for (const auto& c : cases) {
        c.arrange();
        const std::string bytes = test_support::read_file(plan_);
        script_writes();
        const auto answer = edit(computer_, computer_.snapshot().folders, c.path, turn());
        ASSERT_FALSE(answer) << c.what;
        EXPECT_EQ(answer.error(), c.refusal) << c.what;
        EXPECT_EQ(test_support::read_file(plan_), bytes) << c.what;
    }
    // A sparse file past the most that is hashed: its read recorded nothing, so it counts as never read.
    read_now();
    fs::resize_file(plan_, acts::kMostHashed + 1);
    const auto large = edits(turn());
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), acts::why("unread", named(kNotRead, "Plan.pdf")));
    EXPECT_EQ(fs::file_size(plan_), acts::kMostHashed + 1);

    EXPECT_EQ(changes(), 0u);
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(PdfEditing, ASignedPdfIsRefusedBeforeAnyAppIsAsked) {
    test_support::write_file(plan_, "%PDF <</Type /Sig /ByteRange [0 10 20 30]>>");
    read_now();
    // Were the apps asked first, the untrusted program would answer for Accessibility.
    test_support::Faked<::mac::Permissions, test_support::FakePermissions> untrusted{false, false};
    script_writes();
    const auto answer = edits(turn());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              acts::why("no_means",
                        "Nothing was changed: Plan.pdf carries a digital signature, which any change "
                        "would break. It is changed by whoever signs it."));
    EXPECT_EQ(changes(), 0u);
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(PdfEditing, AnAppHoldingTheFileIsLookedAtThroughAccessibility) {
    read_now();
    workspace_->apps = {::mac::RunningApp{.bundle = "/Applications/Preview.app",
                                          .executable = "/Applications/Preview.app/Contents/MacOS/Preview",
                                          .bundle_id = "com.example.Preview",
                                          .shown = "Preview",
                                          .pid = kPreview,
                                          .regular = true}};
    const auto shows = [&](bool unsaved) {
        ax_->add_app(
            kPreview,
            test_support::tree(
                {{"AXWindows", {{{"AXDocument", "file://" + plan_.string()}, {"AXEdited", unsaved}}}}}));
    };

    shows(true);
    script_writes();
    const auto busy = edits(turn());
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(),
              acts::why("busy",
                        "Nothing was changed: Plan.pdf is open in Preview with changes they have not "
                        "saved, and changing the file under it would lose one or the other. Ask them "
                        "to save it or close it, then make the change."));
    EXPECT_EQ(changes(), 0u);

    {
        test_support::Faked<::mac::Permissions, test_support::FakePermissions> untrusted{false, false};
        const auto blind = edits(turn());
        ASSERT_FALSE(blind);
        EXPECT_EQ(blind.error(),
                  acts::why("accessibility",
                            "Nothing was changed: without the desktop's accessibility bus wenlox "
                            "cannot tell whether Plan.pdf is open with unsaved changes in a "
                            "program."));
        EXPECT_EQ(changes(), 0u);
    }

    shows(false);
    const auto answer = edits(turn());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(
        (*answer)["receipt"],
        "Changed Plan.pdf on their computer. Turned page 2 90\u00b0 clockwise. It is open in Preview, with "
        "nothing unsaved.");
    EXPECT_EQ(test_support::read_file(plan_), "%PDF changed");
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(PdfEditing, AChangeTheScriptRefusesWritesNothing) {
    using Data = test_support::FakeChangeData;
    const Json remove = {{"edits", {{{"at", "page 3"}, {"new_string", ""}}}}};
    const Json fill = {{"edits", {{{"at", "field:Name"}, {"new_string", "Ann"}}}}};
    const Json nine = {{"edits", {{{"op", "rotate_page"}, {"at", "page 9"}}}}};
    struct Case {
        std::function<void(Data&)> arrange;
        Json arguments;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {[](Data& d) { d.locked = true; }, turn(),
         "Nothing was changed: Plan.pdf is locked with a password."},
        {[](Data& d) { d.encrypted = true; }, turn(),
         "Nothing was changed: Plan.pdf is protected by its maker (encrypted), and a change made here would "
         "take the protection off. It is changed where it was made."},
        {[](Data& d) { d.assembly = false; }, remove,
         "Nothing was changed: Plan.pdf's maker does not allow its pages to be changed."},
        {[](Data& d) { d.forms = false; }, fill,
         "Nothing was changed: Plan.pdf's maker does not allow its form to be filled."},
        {[](Data&) {}, nine, "Nothing was changed: There is no page 9: the PDF has 3 pages."},
        {[](Data&) {}, fill,
         "Nothing was changed: This PDF has no field called \"Name\" \u2014 name it as the read lists it."},
        {[](Data& d) { d.damaged = true; }, turn(),
         "Nothing was changed: The PDF is damaged: it opens only once repaired, and is not changed here."},
        {[](Data& d) { d.written = std::nullopt; }, turn(),
         "Nothing was changed: Plan.pdf could not be written with the change."},
        // Turning a page of sixteen bytes makes no mebibytes.
        {[](Data& d) { d.written = std::string(std::size_t{2} << 20, 'x'); }, turn(),
         "Nothing was changed: Written with the change, the PDF grows far beyond what the change adds to it, "
         "so it is not changed here."},
    };
    read_now();
    const std::string digest = *known();
    for (const auto& c : cases) {
        pdfs_->changed = std::make_shared<Data>();
        c.arrange(*pdfs_->changed);
        const auto answer = edits(c.arguments);
        ASSERT_FALSE(answer) << c.refusal;
        EXPECT_EQ(answer.error(), c.refusal);
        EXPECT_EQ(test_support::read_file(plan_), "%PDF three pages");
        EXPECT_EQ(known(), digest);
        EXPECT_EQ(left_behind(), std::vector<std::string>{}) << c.refusal;
    }
    // A file that does not open as a PDF.
    pdfs_->changed = nullptr;
    const auto answer = edits(turn());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Nothing was changed: Plan.pdf could not be written with the change.");
    EXPECT_EQ(test_support::read_file(plan_), "%PDF three pages");
}

TEST_F(PdfEditing, PagesPutInFromALargePdfGrowItByWhatTheyBring) {
    test_support::write_file(home_ / "Atlas.pdf", std::string(std::size_t{3} << 20, '%'));
    read_now();
    script_writes(std::string(std::size_t{4} << 20, 'x'));
    const auto answer =
        edits({{"edits", {{{"op", "insert_pages"}, {"after", "page 3"}, {"from", "~/Atlas.pdf"}}}}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(fs::file_size(plan_), std::size_t{4} << 20);
}

TEST_F(PdfEditing, AFileChangedWhileTheScriptWorkedIsLeftAsItIs) {
    read_now();
    script_writes("%PDF changed", true);
    std::expected<Json, std::string> answer = std::unexpected("not yet");
    std::jthread editing{[&] { answer = edits(turn()); }};
    ASSERT_TRUE(test_support::eventually([&] { return gate_.waiting() == 1; }));
    test_support::write_file(plan_, "%PDF saved by another program");
    gate_.open();
    editing.join();

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), acts::why("unread",
                                        "Nothing was changed: Plan.pdf changed while wenlox was working "
                                        "on it. Read it again, then make the change."));
    EXPECT_EQ(test_support::read_file(plan_), "%PDF saved by another program");
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(PdfEditing, TwoChangesOfOneVersionReleasedTogetherLandOnce) {
    read_now();
    script_writes("%PDF changed", true);
    std::expected<Json, std::string> first = std::unexpected("not yet");
    std::expected<Json, std::string> second = std::unexpected("not yet");
    {
        std::jthread one{[&] { first = edits(turn()); }};
        std::jthread two{[&] { second = edits(turn()); }};
        // Both changes have passed the read-map check once their folders are there.
        ASSERT_TRUE(test_support::eventually([&] { return gate_.waiting() == 2; }));
        gate_.open();
    }
    ASSERT_NE(first.has_value(), second.has_value());
    const auto& refused = first ? second : first;
    EXPECT_EQ(refused.error(), acts::why("unread", named(files::kChangedMeanwhile, "Plan.pdf")));
    EXPECT_EQ(test_support::read_file(plan_), "%PDF changed");
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(PdfEditing, AReplaceCutShortByTheDiskLeavesTheFileAsItWas) {
    read_now();
    script_writes(std::string(4096, 'x'));
    // Once the changed copy is written, files may grow to 1 KiB only: the write beside the file stops part
    // way, as on a full disk.
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto ignored = ::signal(SIGXFSZ, SIG_IGN);
    pdfs_->changed->after_write = [was] {
        struct rlimit small = was;
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
    };
    const auto answer = edits(turn());
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, ignored);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Could not write it: File too large");
    EXPECT_EQ(test_support::read_file(plan_), "%PDF three pages");
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(PdfEditing, WithoutATemporaryFolderNothingRuns) {
    read_now();
    ::mac::Installed<::mac::Temporary> none{std::make_unique<NoTemporary>()};
    script_writes();
    const auto answer = edits(turn());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Nothing was changed: Permission denied");
    EXPECT_EQ(changes(), 0u);
    EXPECT_EQ(test_support::read_file(plan_), "%PDF three pages");
}

TEST_F(PdfEditing, TheDispatcherSendsAPdfEditHere) {
    const Json refused = agent::perform(
        computer_,
        {{"name", "ComputerEditFile"}, {"arguments", {{"path", "~/Plan.pdf"}, {"edits", turn()["edits"]}}}});
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["record"]["reason"], "unread");

    read_now();
    script_writes();
    const Json answer = agent::perform(
        computer_,
        {{"name", "ComputerEditFile"}, {"arguments", {{"path", "~/Plan.pdf"}, {"edits", turn()["edits"]}}}});
    EXPECT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(test_support::read_file(plan_), "%PDF changed");
}

TEST(PdfSignature, TheMarkIsFoundAnywhereInTheFileAcrossEveryPieceEdge) {
    test_support::TempDir dir;
    const std::string mark(kSignatureMark);
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t at;  // where the mark begins; past the size for none
        bool signed_pdf;
    };
    const std::size_t piece = kSignaturePiece;
    const std::vector<Case> cases = {
        {"at the start", 100, 0, true},
        {"at the very end", 100, 100 - mark.size(), true},
        {"cut by the first piece's edge", 2 * piece, piece - 5, true},
        {"one byte of it in the first piece", 2 * piece, piece - 1, true},
        {"all but one byte in the first piece", 2 * piece, piece - mark.size() + 1, true},
        {"cut by the second piece's edge", 3 * piece, 2 * piece - 3, true},
        {"at the start of the second piece", 2 * piece, piece, true},
        {"nowhere", 2 * piece, SIZE_MAX, false},
        {"empty", 0, SIZE_MAX, false},
    };
    for (const auto& c : cases) {
        std::string bytes(c.size, 'x');
        if (c.at != SIZE_MAX) bytes.replace(c.at, mark.size(), mark);
        const fs::path file = test_support::write_file(dir.path() / "a.pdf", bytes);
        EXPECT_EQ(is_signed(file), c.signed_pdf) << c.what;
    }
    // A near miss cut by the edge, and the end of a mark with nothing before it.
    std::string near(2 * piece, 'x');
    near.replace(piece - 4, 9, "/ByteRang");
    near.replace(piece + 40, 9, "ByteRange");
    EXPECT_FALSE(is_signed(test_support::write_file(dir.path() / "near.pdf", near)));
    EXPECT_FALSE(is_signed(dir.path()));
    EXPECT_FALSE(is_signed(dir.path() / "missing.pdf"));
}

TEST(PdfRun, AnEditIsMadeHereAndAnyOtherVerbIsUnknown) {
    test_support::Faked<::mac::PdfDocuments, test_support::FakePdfDocuments> pdfs;
    test_support::TempDir dir;
    const fs::path out = dir.path() / "changed.pdf";
    const auto made =
        run({"edit", "/somewhere/Plan.pdf", R"([{"op":"move","page":3,"to":1}])", out.string()});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, Json::parse(R"({"applied":["Moved page 3 to place 1."],"count":3})"));
    EXPECT_EQ(pdfs->changes, std::vector<fs::path>{"/somewhere/Plan.pdf"});
    EXPECT_EQ(pdfs->changed->pages, (std::vector<std::string>{"three", "one", "two"}));
    EXPECT_EQ(test_support::read_file(out), "%PDF changed");

    EXPECT_EQ(run({"read", "/somewhere/Plan.pdf", "0", "45"}), Json::parse(R"({"failed":"unknown verb"})"));
    EXPECT_EQ(run({"edit", "/somewhere/Plan.pdf", "not JSON", out.string()}),
              std::unexpected(std::string(kDidNotAnswer)));
}

TEST(PdfRefused, EachCodeInItsWords) {
    struct Case {
        std::string code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"locked", "Nothing was changed: A.pdf is locked with a password."},
        {"encrypted",
         "Nothing was changed: A.pdf is protected by its maker (encrypted), and a change made here would "
         "take "
         "the protection off. It is changed where it was made."},
        {"assembly", "Nothing was changed: A.pdf's maker does not allow its pages to be changed."},
        {"forms", "Nothing was changed: A.pdf's maker does not allow its form to be filled."},
        {"Locked", "Nothing was changed: Locked"},
        {"", "Nothing was changed: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused(c.code, "A.pdf"), c.text);
}

// This build: nothing can read a PDF, so an edit finds it never read; past that, no app can be looked at.
TEST(PdfEditHere, NeverReadAndThenNotTrusted) {
    test_support::TempDir dir;
    const fs::path home = fs::canonical(dir.path());
    const fs::path plan = test_support::write_file(home / "Plan.pdf", "%PDF");
    Computer computer{home / "computer.json", Config{}};
    const Json turn = {{"edits", {{{"op", "rotate_page"}, {"at", "page 1"}}}}};
    const auto never = edit(computer, {home.string()}, plan.string(), turn);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), acts::why("unread", named(kNotRead, "Plan.pdf")));

    acts::know(computer, plan, acts::file_state(plan));
    const auto blind = edit(computer, {home.string()}, plan.string(), turn);
    ASSERT_FALSE(blind);
    EXPECT_EQ(acts::plain(blind.error()).code, "accessibility");
    EXPECT_EQ(test_support::read_file(plan), "%PDF");
}

}  // namespace
}  // namespace computer::pdf
