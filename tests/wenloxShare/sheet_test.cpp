#include "wenloxShare/sheet.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/files.hpp"
#include "support/share_sheet.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::FakeProvider;
using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using wenloxShare::ShareViewController;
using wenloxShare::Sheet;
using wenloxShare::Workspace;
using State = Sheet::State;

constexpr std::string_view kId = "0F2C6B1E-5D7A-4C3B-9E8F-1A2B3C4D5E6F";

class ShareSheet : public ::testing::Test {
protected:
    ShareSheet() : inbox(dir.path() / "share") {
        fs::create_directories(inbox.incoming());
        fs::create_directories(inbox.answers());
        offer(R"({"workspaces": [{"id": "w1", "name": "Team"}, {"id": "w2", "name": "Home"}]})");
    }

    void offer(std::string_view list) { write_file(inbox.base() / "workspaces.json", list); }
    void attach(std::shared_ptr<mac::ItemProvider> provider) {
        if (context.items.empty()) context.items.emplace_back();
        context.items.front().attachments.push_back(std::move(provider));
    }
    fs::path file(std::string name, std::string_view bytes = "x") {
        return write_file(dir.path() / "from" / name, bytes);
    }

    // The sheet of the share `id` loaded, with every attachment taken.
    std::shared_ptr<ShareViewController> loaded(const std::string& id = std::string(kId)) {
        auto sheet = ShareViewController::make(context, inbox, words, id);
        sheet->viewDidLoad();
        services.queue().drain();
        return sheet;
    }
    fs::path staged() const { return inbox.incoming() / ("." + std::string(kId) + ".part"); }
    fs::path published() const { return inbox.incoming() / std::string(kId); }
    void answer(std::string_view text) { write_file(inbox.answers() / (std::string(kId) + ".json"), text); }

    test_support::SheetServices services;
    TempDir dir;
    wenloxShare::Inbox inbox;
    test_support::FakeContext context;
    const wenloxShare::Words words{false};
};

TEST(ShareSheetPick, TheRememberedWorkspaceWhileItIsOfferedElseTheFirst) {
    const std::vector<Workspace> offered{{"w1", "Team"}, {"w2", "Home"}};
    EXPECT_EQ(ShareViewController::picked(offered, "w2"), (Workspace{"w2", "Home"}));
    EXPECT_EQ(ShareViewController::picked(offered, "gone"), (Workspace{"w1", "Team"}));
    EXPECT_EQ(ShareViewController::picked(offered, std::nullopt), (Workspace{"w1", "Team"}));
    EXPECT_EQ(ShareViewController::picked({}, "w1"), std::nullopt);
}

TEST_F(ShareSheet, LoadsTheOfferedWorkspacesAndListsWhatWasTaken) {
    services.defaults().kept["workspace"] = "w2";
    attach(test_support::shared_file(file("a.txt")));
    auto late = test_support::shared_file(file("b.txt"));
    late->threaded = true;
    late->delay = std::chrono::milliseconds{20};
    attach(late);
    attach(test_support::shared_link("https://example.com/x"));
    auto sheet = ShareViewController::make(context, inbox, words, std::string(kId));
    sheet->viewDidLoad();
    EXPECT_TRUE(sheet->sheet().spinning);
    EXPECT_FALSE(sheet->sheet().add.enabled);
    late->join();
    services.queue().drain();

    const Sheet& shown = sheet->sheet();
    EXPECT_EQ(shown.state, State::ready);
    EXPECT_EQ(shown.heading, "wenlox");
    EXPECT_EQ(shown.picker, (std::vector<std::string>{"Team", "Home"}));
    EXPECT_EQ(shown.selected, 1);
    EXPECT_EQ(shown.pickerLabel, "Workspace");
    EXPECT_EQ(shown.footer, "It's added to Downloads in the workspace you pick.");
    EXPECT_EQ(shown.list, "a.txt\nb.txt\nLink or text, kept as a note");
    EXPECT_EQ(shown.status, "");
    EXPECT_FALSE(shown.spinning);
    EXPECT_TRUE(shown.add.enabled);
    EXPECT_EQ(shown.add.title, "Add");
    EXPECT_EQ(shown.cancel.title, "Cancel");
    EXPECT_EQ(names_in(staged()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ShareSheet, NothingToAddExplainsWhatWasSkipped) {
    fs::create_directories(dir.path() / "folder");
    attach(test_support::shared_file(dir.path() / "folder"));
    const fs::path big = file("big.bin", "");
    ASSERT_EQ(::truncate(big.c_str(), wenloxShare::mostBytes + 1), 0);
    attach(test_support::shared_file(big));
    auto sheet = loaded();
    EXPECT_EQ(sheet->sheet().list, "");
    EXPECT_EQ(sheet->sheet().status,
              "Nothing here can be added. A folder isn't added \xE2\x80\x94 share the files in it. big.bin "
              "is larger "
              "than the 100 MB a workspace takes.");
    EXPECT_EQ(sheet->sheet().statusColour, Sheet::Colour::secondary);
    EXPECT_FALSE(sheet->sheet().add.enabled);
    sheet->add();
    EXPECT_FALSE(fs::exists(published()));
}

TEST_F(ShareSheet, AnInputThatIsNoExtensionItemTakesNothing) {
    attach(test_support::shared_file(file("a.txt")));
    context.foreign = true;
    auto sheet = loaded();
    EXPECT_EQ(sheet->sheet().state, State::ready);
    EXPECT_EQ(sheet->sheet().status, "Nothing here can be added.");
    EXPECT_TRUE(names_in(staged()).empty());
}

TEST_F(ShareSheet, AddingALinkPublishesItsNoteAndRemembersTheWorkspace) {
    attach(test_support::shared_link("https://example.com/x"));
    attach(test_support::shared_text("  and a word \n"));
    auto sheet = loaded();
    EXPECT_EQ(sheet->sheet().list, "Link or text, kept as a note");
    sheet->select(1);
    sheet->add();
    EXPECT_EQ(sheet->sheet().state, State::waiting);
    EXPECT_EQ(sheet->sheet().status, "Adding\xE2\x80\xA6");
    EXPECT_TRUE(sheet->sheet().spinning);
    EXPECT_FALSE(sheet->sheet().add.enabled);
    EXPECT_FALSE(sheet->sheet().pickerEnabled);
    EXPECT_TRUE(sheet->sheet().cancel.enabled);

    EXPECT_FALSE(fs::exists(staged()));
    const auto names = names_in(published());
    ASSERT_EQ(names.size(), 2u);
    const std::string& note = names.front();
    EXPECT_TRUE(note.starts_with("Shared ") && note.ends_with(".md")) << note;
    EXPECT_EQ(read_file(published() / note), "https://example.com/x\n\nand a word");
    EXPECT_EQ(read_file(published() / "item.json"),
              fmt::format(R"({{"workspace":"w2","files":["{}"]}})", note));
    EXPECT_EQ(services.defaults().kept["workspace"], "w2");
}

TEST_F(ShareSheet, OnlyWhiteSpacePublishesNoFiles) {
    attach(test_support::shared_text(" \n\t "));
    auto sheet = loaded();
    EXPECT_EQ(sheet->sheet().list, "Link or text, kept as a note");
    EXPECT_TRUE(sheet->sheet().add.enabled);
    sheet->add();
    EXPECT_EQ(read_file(published() / "item.json"), R"({"workspace":"w1","files":[]})");
}

TEST_F(ShareSheet, AnOkAnswerShowsWhereItWentAndClosesAfterAMoment) {
    attach(test_support::shared_file(file("a.txt")));
    auto sheet = loaded();
    sheet->add();
    services.queue().advance(std::chrono::seconds{1});
    EXPECT_EQ(sheet->sheet().state, State::waiting);
    answer(R"({"ok": true})");
    services.queue().advance(std::chrono::milliseconds{250});
    EXPECT_EQ(sheet->sheet().status, "Added to Downloads in Team.");
    EXPECT_EQ(sheet->sheet().statusColour, Sheet::Colour::label);
    EXPECT_FALSE(sheet->sheet().cancel.enabled);
    EXPECT_FALSE(sheet->sheet().spinning);
    EXPECT_FALSE(fs::exists(inbox.answers() / (std::string(kId) + ".json")));
    services.queue().advance(std::chrono::milliseconds{1100});
    EXPECT_EQ(context.completed, 0);
    services.queue().advance(std::chrono::milliseconds{150});
    EXPECT_EQ(context.completed, 1);
    EXPECT_TRUE(context.cancelled.empty());
    EXPECT_EQ(sheet->sheet().state, State::completed);
}

TEST_F(ShareSheet, TheDesktopProgramsNameForTheWorkspaceWins) {
    attach(test_support::shared_file(file("a.txt")));
    auto sheet = loaded();
    sheet->add();
    answer(R"j({"ok": true, "workspace": "Team (renamed)", "added": ["a.txt"], "refused": []})j");
    services.queue().advance(std::chrono::milliseconds{250});
    EXPECT_EQ(sheet->sheet().status, "Added to Downloads in Team (renamed).");
}

TEST_F(ShareSheet, ARefusingAnswerShowsTheFirstRefusalInRed) {
    struct Case {
        std::string answer;
        std::string status;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"ok": false, "added": ["a.txt"], "refused": [{"name": "b", "said": "b is too big."},
                 {"name": "c", "said": "c too."}]})",
              "Some files couldn't be added. b is too big."},
             {R"({"ok": false, "added": [], "refused": [{"name": "b", "said": "b is too big."}]})",
              "b is too big."},
             {R"({"ok": false, "said": "No workspace was picked."})", "No workspace was picked."},
             {R"({"ok": false})", ""}}) {
        context.items.clear();
        attach(test_support::shared_file(file("a.txt")));
        const std::string id = wenloxShare::shareIdentifier();
        auto sheet = loaded(id);
        sheet->add();
        write_file(inbox.answers() / (id + ".json"), c.answer);
        services.queue().advance(std::chrono::milliseconds{250});
        EXPECT_EQ(sheet->sheet().state, State::failed) << c.answer;
        EXPECT_EQ(sheet->sheet().status, c.status) << c.answer;
        EXPECT_EQ(sheet->sheet().statusColour, Sheet::Colour::red);
        EXPECT_EQ(sheet->sheet().cancel.title, "Close");
        EXPECT_TRUE(sheet->sheet().cancel.enabled);
        EXPECT_FALSE(sheet->sheet().add.enabled);
        EXPECT_FALSE(sheet->sheet().pickerEnabled);
        // Close leaves the published share to the desktop program.
        sheet->cancel();
        EXPECT_TRUE(fs::exists(inbox.incoming() / id));
    }
}

TEST_F(ShareSheet, WithoutAnAnswerItSaysSoonAfterTwentySecondsAndCloses) {
    attach(test_support::shared_file(file("a.txt")));
    auto sheet = loaded();
    sheet->add();
    services.queue().advance(std::chrono::milliseconds{19'750});
    EXPECT_EQ(sheet->sheet().status, "Adding\xE2\x80\xA6");
    services.queue().advance(std::chrono::milliseconds{250});
    EXPECT_EQ(sheet->sheet().status, "wenlox adds it to Downloads in Team as soon as it can.");
    EXPECT_EQ(sheet->sheet().statusColour, Sheet::Colour::label);
    // A late answer is never shown.
    answer(R"({"ok": false, "said": "late"})");
    services.queue().advance(std::chrono::milliseconds{2'450});
    EXPECT_EQ(context.completed, 0);
    services.queue().advance(std::chrono::milliseconds{50});
    EXPECT_EQ(context.completed, 1);
    EXPECT_EQ(sheet->sheet().status, "wenlox adds it to Downloads in Team as soon as it can.");
    EXPECT_EQ(services.queue().delayed(), 0u);
}

TEST_F(ShareSheet, CancelBeforeAddRemovesTheStagedShare) {
    attach(test_support::shared_file(file("a.txt")));
    auto sheet = loaded();
    ASSERT_TRUE(fs::exists(staged()));
    sheet->cancel();
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_EQ(context.cancelled, (std::vector<std::pair<std::string, int>>{{"NSCocoaErrorDomain", 3072}}));
    EXPECT_EQ(sheet->sheet().state, State::cancelled);
    sheet->add();
    EXPECT_FALSE(fs::exists(published()));
}

TEST_F(ShareSheet, CancelWhileLoadingOrWaitingEndsEverythingStillToCome) {
    auto late = test_support::shared_file(file("a.txt"));
    late->threaded = true;
    attach(late);
    {
        auto sheet = ShareViewController::make(context, inbox, words, std::string(kId));
        sheet->viewDidLoad();
        sheet->cancel();
        late->join();
        services.queue().drain();
        EXPECT_EQ(sheet->sheet().state, State::cancelled);
        EXPECT_FALSE(sheet->sheet().add.enabled);
    }

    context.items.clear();
    attach(test_support::shared_file(file("b.txt")));
    const std::string id = wenloxShare::shareIdentifier();
    auto sheet = loaded(id);
    sheet->add();
    services.queue().advance(std::chrono::seconds{1});
    sheet->cancel();
    EXPECT_TRUE(fs::exists(inbox.incoming() / id)) << "published already";
    write_file(inbox.answers() / (id + ".json"), R"({"ok": true})");
    services.queue().advance(std::chrono::seconds{30});
    EXPECT_EQ(context.completed, 0);
    EXPECT_EQ(context.cancelled.size(), 2u);
    EXPECT_EQ(sheet->sheet().status, "Adding\xE2\x80\xA6");
    EXPECT_TRUE(fs::exists(inbox.answers() / (id + ".json"))) << "no poll read it";
}

TEST_F(ShareSheet, SignInWhenNoWorkspaceCanBeOfferedOrStaged) {
    const auto signed_out = [&](const std::shared_ptr<ShareViewController>& sheet) {
        const Sheet& shown = sheet->sheet();
        EXPECT_EQ(shown.state, State::signedOut);
        EXPECT_EQ(shown.heading, "Sign in to wenlox first");
        EXPECT_EQ(shown.list, "Open the wenlox app and sign in, then share again.");
        EXPECT_TRUE(shown.pickerLabelHidden && shown.pickerHidden && shown.footerHidden &&
                    shown.statusHidden);
        EXPECT_TRUE(shown.add.hidden);
        EXPECT_FALSE(shown.spinning);
        EXPECT_EQ(shown.cancel.title, "Close");
        EXPECT_TRUE(shown.cancel.enabled);
    };
    attach(test_support::shared_file(file("a.txt")));
    for (const char* list : {"", R"({"workspaces": []})"}) {
        if (*list)
            offer(list);
        else
            fs::remove(inbox.base() / "workspaces.json");
        signed_out(loaded());
        EXPECT_FALSE(fs::exists(staged()));
    }

    offer(R"({"workspaces": [{"id": "w1", "name": "Team"}]})");
    fs::remove_all(inbox.incoming());
    signed_out(loaded());
    EXPECT_FALSE(fs::exists(inbox.incoming()));
}

TEST_F(ShareSheet, AnAnswerSayingSignedOutKeepsThePublishedShare) {
    attach(test_support::shared_file(file("a.txt")));
    auto sheet = loaded();
    sheet->add();
    answer(R"({"ok": false, "why": "signed_out"})");
    services.queue().advance(std::chrono::milliseconds{250});
    EXPECT_EQ(sheet->sheet().state, State::signedOut);
    EXPECT_EQ(sheet->sheet().heading, "Sign in to wenlox first");
    sheet->cancel();
    EXPECT_TRUE(fs::exists(published()));
    EXPECT_EQ(context.cancelled.size(), 1u);
}

TEST_F(ShareSheet, APublishingFailureIsShownAndCloseRemovesTheStaging) {
    attach(test_support::shared_file(file("a.txt")));
    auto sheet = loaded();
    fs::create_directories(published() / "in the way");
    sheet->add();
    EXPECT_EQ(sheet->sheet().state, State::failed);
    EXPECT_EQ(sheet->sheet().status, base::error_text(EEXIST));
    EXPECT_EQ(sheet->sheet().statusColour, Sheet::Colour::red);
    EXPECT_FALSE(services.defaults().kept.contains("workspace"));
    EXPECT_TRUE(services.host().opened.empty());
    sheet->cancel();
    EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(ShareSheet, WakesTheDesktopProgramOnceOnlyWhenItIsNotRunning) {
    struct Case {
        bool runs;
        std::optional<fs::path> app;
        std::vector<fs::path> opened;
    };
    for (const Case& c : std::vector<Case>{{false, fs::path{"/apps/wenlox"}, {"/apps/wenlox"}},
                                           {true, fs::path{"/apps/wenlox"}, {}},
                                           {false, std::nullopt, {}}}) {
        services.host() = {};
        services.host().runs = c.runs;
        services.host().app = c.app;
        context.items.clear();
        attach(test_support::shared_file(file("a.txt")));
        auto sheet = loaded(wenloxShare::shareIdentifier());
        sheet->add();
        services.queue().advance(std::chrono::seconds{5});
        EXPECT_EQ(services.host().opened, c.opened);
    }
}

}  // namespace
