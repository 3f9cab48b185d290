#include "computer/files/aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "mac/notifications.hpp"
#include "support/fake_notifications.hpp"
#include "support/flagless_mount.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

// A home with Documents, and the notes' folder beside the settings; what a crash left is played by notes
// kept past the end of what they noted.
class LeftAside : public testing::Test {
protected:
    LeftAside() {
        fs::create_directories(docs_);
        docs_fd_ = base::Fd{::open(docs_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        // The settings' folder is there, as start-up takes its lock there first.
        fs::create_directories(notes_.parent_path());
        note_in(notes_);
    }
    ~LeftAside() override { note_in({}); }

    // Notes the thing and leaves the note, as a process that ended before the thing was gone does; old text
    // kept aside is noted with what `in_place` says.
    void left(Aside kind, const fs::path& thing, const fs::path& item,
              const Noted::InPlace* in_place = nullptr) {
        const base::Fd folder{::open(thing.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        Noted{kind, folder.get(), thing, item, in_place}.keep();
    }

    // The lines said, in the order of their text: notes are settled in the order the folder gives them. What
    // settling leaves to run beside the acts is run too; what the member is told is kept in `told_`.
    std::vector<std::string> settled(std::vector<std::string> granted = {}) {
        if (granted.empty()) granted = {home_.string()};
        testing::internal::CaptureStderr();
        told_.emplace();
        if (auto later = settle(notes_, {granted, {}}, clock_, *told_)) later();
        std::vector<std::string> lines;
        std::string said = testing::internal::GetCapturedStderr();
        for (std::size_t end; (end = said.find('\n')) != std::string::npos; said.erase(0, end + 1))
            lines.push_back(said.substr(0, end + 1));
        std::ranges::sort(lines);
        return lines;
    }

    test_support::TempDir dir_;
    const fs::path root_ = fs::canonical(dir_.path());
    const fs::path home_ = root_ / "home";
    const fs::path docs_ = home_ / "Documents";
    const fs::path notes_ = root_ / "config" / "aside";
    base::Fd docs_fd_;
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    base::ManualClock clock_;
    std::optional<Settled> told_;
};

struct stat stat_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// What a note of old text kept aside says: the file written in place as it is now, the size of its kept copy,
// and its new text's sibling (none: the note tells the file by its state alone).
Noted::InPlace in_place(const fs::path& file, const fs::path& kept, const fs::path& new_text = {}) {
    return {
        .file = stat_of(file), .kept_size = fs::file_size(kept), .new_text = new_text.filename().native()};
}

TEST_F(LeftAside, ANoteLastsWhileItsThingIsAsideAndGoesWithIt) {
    {
        const Noted note{Aside::sibling, docs_fd_.get(), base::sibling_of(docs_ / "a.txt"), docs_ / "a.txt"};
        EXPECT_EQ(test_support::names_in(notes_).size(), 1u);
    }
    EXPECT_TRUE(test_support::names_in(notes_).empty());
    // Nothing is noted where no folder is set.
    note_in({});
    { const Noted note{Aside::sibling, docs_fd_.get(), base::sibling_of(docs_ / "a.txt"), docs_ / "a.txt"}; }
    fs::remove_all(notes_);
    { const Noted note{Aside::sibling, docs_fd_.get(), base::sibling_of(docs_ / "b.txt"), docs_ / "b.txt"}; }
    EXPECT_FALSE(fs::exists(notes_));
}

TEST_F(LeftAside, AtTheNextStartSiblingsGoKeptTextGoesBackAndErasesEndAsTheyStood) {
    // A new text half written beside its file.
    const fs::path a = test_support::write_file(docs_ / "a.txt", "a as it was");
    const fs::path sibling = test_support::write_file(base::sibling_of(a), "a half");
    left(Aside::sibling, sibling, a);
    // A file written in place, torn as the note last said it was, its old text kept beside it.
    const fs::path b = test_support::write_file(docs_ / "b.txt", "b as it was");
    const fs::path kept = test_support::write_file(base::sibling_of(b), "b as it was");
    {
        const Noted::InPlace began = in_place(b, kept);
        Noted note{Aside::kept, docs_fd_.get(), kept, b, &began};
        test_support::write_file(b, "b tor");
        note.now(stat_of(b));
        note.keep();
    }
    // One saved by the member since, and one the member made anew: what they are now stays, and the old text
    // waits beside them.
    const fs::path c = test_support::write_file(docs_ / "c.txt", "c tor");
    const fs::path c_kept = test_support::write_file(base::sibling_of(c), "c as it was");
    const Noted::InPlace c_torn = in_place(c, c_kept);
    left(Aside::kept, c_kept, c, &c_torn);
    test_support::write_file(c, "c as the member saved it");
    const fs::path d = test_support::write_file(docs_ / "d", "d tor");
    const fs::path d_kept = test_support::write_file(base::sibling_of(d), "d as it was");
    const Noted::InPlace d_torn = in_place(d, d_kept);
    left(Aside::kept, d_kept, d, &d_torn);
    fs::remove(d);
    test_support::write_file(d, "d tor");
    // A copy not yet whole, a folder.
    const fs::path copy = base::sibling_of(docs_ / "Copy");
    test_support::write_file(copy / "sub" / "part.txt", "part");
    left(Aside::sibling, copy, docs_ / "Copy");
    // An item held for an erase not yet confirmed, whose place is free, and one whose place was taken.
    const std::string first = base::uuid4();
    const fs::path holding = docs_ / fmt::format(fmt::runtime(kHolding), first);
    test_support::write_file(holding / "q3" / "deck.txt", "deck");
    left(Aside::holding, holding, docs_ / "q3");
    const std::string second = base::uuid4();
    const fs::path taken_holding = docs_ / fmt::format(fmt::runtime(kHolding), second);
    test_support::write_file(taken_holding / "notes.txt", "held notes");
    test_support::write_file(docs_ / "notes.txt", "new notes");
    left(Aside::holding, taken_holding, docs_ / "notes.txt");
    // An erase that was confirmed: what is left of it goes.
    const std::string third = base::uuid4();
    test_support::write_file(docs_ / fmt::format(fmt::runtime(kConfirmed), third) / "old" / "x.txt", "x");
    left(Aside::holding, docs_ / fmt::format(fmt::runtime(kHolding), third), docs_ / "old");
    // A note that names something the program never makes is never acted on.
    const fs::path precious = test_support::write_file(docs_ / "precious.txt", "theirs");
    left(Aside::sibling, precious, precious);

    EXPECT_EQ(settled(),
              (std::vector<std::string>{
                  "[wenlox] ~/Documents/b.txt was being written in place when wenlox ended; its old text is "
                  "back\n",
                  "[wenlox] ~/Documents/c.txt was being written in place when wenlox ended and has changed since; "
                  "its text from before wenlox's change is beside it as c (before the agent's change).txt\n",
                  "[wenlox] ~/Documents/d was being written in place when wenlox ended and has changed since; its "
                  "text from before wenlox's change is beside it as d (before the agent's change)\n",
                  "[wenlox] ~/Documents/notes.txt was held aside by an erase that never ended; something else "
                  "stands in its place, so it is back beside it as notes (put back).txt\n",
                  "[wenlox] ~/Documents/q3 was held aside by an erase that never ended; it is back in its "
                  "place\n"}));
    EXPECT_EQ(test_support::names_in(docs_),
              (std::vector<std::string>{"a.txt", "b.txt", "c (before the agent's change).txt", "c.txt",
                                        "d", "d (before the agent's change)", "notes (put back).txt",
                                        "notes.txt", "precious.txt", "q3"}));
    EXPECT_EQ(test_support::read_file(a), "a as it was");
    EXPECT_EQ(test_support::read_file(b), "b as it was");
    EXPECT_EQ(test_support::read_file(c), "c as the member saved it");
    EXPECT_EQ(test_support::read_file(docs_ / "c (before the agent's change).txt"), "c as it was");
    EXPECT_EQ(test_support::read_file(d), "d tor");
    EXPECT_EQ(test_support::read_file(docs_ / "d (before the agent's change)"), "d as it was");
    EXPECT_EQ(test_support::read_file(docs_ / "q3" / "deck.txt"), "deck");
    EXPECT_EQ(test_support::read_file(docs_ / "notes.txt"), "new notes");
    EXPECT_EQ(test_support::read_file(docs_ / "notes (put back).txt"), "held notes");
    EXPECT_EQ(test_support::read_file(precious), "theirs");
    EXPECT_TRUE(test_support::names_in(notes_).empty());
    // The member is told the same, in their words.
    auto told = told_->lines();
    std::ranges::sort(told);
    EXPECT_EQ(told,
              (std::vector<std::string>{
                  "~/Documents/b.txt is as it was before the agent's change.",
                  "~/Documents/c.txt changed after wenlox ended, so its text from before the agent's change "
                  "is beside it as \u201cc (before the agent's change).txt\u201d.",
                  "~/Documents/d changed after wenlox ended, so its text from before the agent's change is "
                  "beside it as \u201cd (before the agent's change)\u201d.",
                  "~/Documents/notes.txt is back beside its place as \u201cnotes (put back).txt\u201d: its "
                  "erase never ended, and something else stands there.",
                  "~/Documents/q3 is back in its place: its erase never ended."}));
}

// Old text kept aside, the new text in its own sibling, and the file torn as a kill inside one piece of the
// write in place (or inside the next start's write-back) leaves it: the note still tells the file as it was
// before that piece, which moved its change time on.
TEST_F(LeftAside, AFileCutInsideAPieceOfItsWriteOrOfItsWriteBackGetsItsOldTextBackWhole) {
    const auto text = [](std::string_view line, std::size_t size) {
        std::string made;
        for (std::size_t i = 0; made.size() < size; ++i)
            made += fmt::format("{} {:06}\n", line, i);
        made.resize(size);
        return made;
    };
    struct Case {
        std::string what;
        std::size_t old_size, new_size;
        std::function<std::string(const std::string& old, const std::string& fresh)> torn;
        bool back;
        bool new_text_there = true;
    };
    const std::vector<Case> cases{
        {"inside a piece", 200'000, 200'000,
         [](const auto& old, const auto& fresh) { return fresh.substr(0, 70'001) + old.substr(70'001); },
         true},
        {"inside a piece that grows it", 100'000, 300'000,
         [](const auto&, const auto& fresh) { return fresh.substr(0, 150'003); }, true},
        {"inside the cut to its new length", 300'000, 100'000,
         [](const auto&, const auto& fresh) { return fresh; }, true},
        {"inside the write-back", 200'000, 250'000,
         [](const auto& old, const auto& fresh) {
             return old.substr(0, 120'000) + fresh.substr(120'000, 110'000);
         },
         true},
        {"changed in place by the member since", 200'000, 200'000,
         [](const auto& old, const auto& fresh) {
             return fresh.substr(0, 70'001) + old.substr(70'001, 29'999) + "!" + old.substr(100'001);
         },
         false},
        {"grown by the member past both", 100'000, 100'000,
         [](const auto&, const auto& fresh) { return fresh + "more"; }, false},
        {"its new text gone", 200'000, 200'000,
         [](const auto& old, const auto& fresh) { return fresh.substr(0, 70'001) + old.substr(70'001); },
         false, false},
    };
    std::vector<std::string> names;
    std::vector<std::string> told;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& one = cases[i];
        const std::string old = text("old line", one.old_size);
        const std::string fresh = text("the new text's line", one.new_size);
        const fs::path file = test_support::write_file(docs_ / fmt::format("f{}.txt", i), old);
        const fs::path kept = test_support::write_file(base::sibling_of(file), old);
        const fs::path new_text = test_support::write_file(base::sibling_of(file), fresh);
        Noted::InPlace noted = in_place(file, kept, new_text);
        noted.file.st_ctim.tv_sec -= 1;  // as the file was before the piece that a kill cut short
        left(Aside::sibling, new_text, file);
        left(Aside::kept, kept, file, &noted);
        {
            const std::string torn = one.torn(old, fresh);
            const base::Fd into{::open(file.c_str(), O_WRONLY | O_CLOEXEC)};
            ASSERT_EQ(::pwrite(into.get(), torn.data(), torn.size(), 0), static_cast<ssize_t>(torn.size()));
            ASSERT_EQ(::ftruncate(into.get(), static_cast<off_t>(torn.size())), 0);
        }
        if (!one.new_text_there) fs::remove(new_text);
        names.push_back(file.filename());
        const std::string shown = "~/Documents/" + file.filename().native();
        if (one.back) {
            told.push_back(shown + " is as it was before the agent's change.");
        } else {
            names.push_back(fmt::format("f{} (before the agent's change).txt", i));
            told.push_back(shown +
                           " changed after wenlox ended, so its text from before the agent's change is "
                           "beside it as \u201c" +
                           names.back() + "\u201d.");
        }
    }

    (void)settled();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string old = text("old line", cases[i].old_size);
        const fs::path file = docs_ / fmt::format("f{}.txt", i);
        // Compared whole, but not printed: a failure names the case.
        if (cases[i].back) {
            EXPECT_TRUE(test_support::read_file(file) == old);
        } else {
            EXPECT_TRUE(test_support::read_file(file) ==
                        cases[i].torn(old, text("the new text's line", cases[i].new_size)));
            EXPECT_TRUE(test_support::read_file(docs_ / fmt::format("f{} (before the agent's change).txt", i)) ==
                        old);
        }
    }
    std::ranges::sort(names);
    EXPECT_EQ(test_support::names_in(docs_), names);
    EXPECT_TRUE(test_support::names_in(notes_).empty());
    auto lines = told_->lines();
    std::ranges::sort(lines);
    std::ranges::sort(told);
    EXPECT_EQ(lines, told);
}

TEST_F(LeftAside, ANoteNeverLeadsThroughALink) {
    const fs::path outside = root_ / "outside";
    const fs::path theirs = test_support::write_file(base::sibling_of(outside / "a.txt"), "theirs");
    fs::create_directory_symlink(outside, docs_ / "linked");
    left(Aside::sibling, docs_ / "linked" / theirs.filename(), docs_ / "linked" / "a.txt");
    EXPECT_EQ(settled(), std::vector<std::string>{"[wenlox] ~/Documents/linked/" + theirs.filename().native() +
                                                  " was set aside by an act that never ended, outside the "
                                                  "folders granted now; it is left where it is\n"});
    EXPECT_EQ(test_support::read_file(theirs), "theirs");
}

TEST_F(LeftAside, OnlyNotesInsideTheFoldersGrantedNowAreSettled) {
    // Settings carried from another computer, or a folder no longer granted: its notes wait, unacted on.
    const fs::path elsewhere = home_ / "Elsewhere" / "a.txt";
    const fs::path sibling = test_support::write_file(base::sibling_of(elsewhere), "half");
    left(Aside::sibling, sibling, elsewhere);
    const std::vector<std::string> waits{"[wenlox] ~/Elsewhere/" + sibling.filename().native() +
                                         " was set aside by an act that never ended, outside the folders granted "
                                         "now; it is left where it is\n"};
    EXPECT_EQ(settled({docs_.string()}), waits);
    EXPECT_TRUE(fs::exists(sibling));
    EXPECT_EQ(test_support::names_in(notes_).size(), 1u);
    // Granted again: settled.
    EXPECT_TRUE(settled({home_.string()}).empty());
    EXPECT_FALSE(fs::exists(sibling));
    EXPECT_TRUE(test_support::names_in(notes_).empty());
}

TEST_F(LeftAside, ANoteFindsItsFolderAgainAfterItWasRenamed) {
    // Old text kept aside in a folder renamed before the start, and an item held for an erase in another.
    const fs::path b = test_support::write_file(docs_ / "Drafts" / "b.txt", "b tor");
    const fs::path b_kept = test_support::write_file(base::sibling_of(b), "b as it was");
    const Noted::InPlace torn = in_place(b, b_kept);
    left(Aside::kept, b_kept, b, &torn);
    const fs::path holding = docs_ / "Old" / fmt::format(fmt::runtime(kHolding), base::uuid4());
    test_support::write_file(holding / "q3" / "deck.txt", "deck");
    left(Aside::holding, holding, docs_ / "Old" / "q3");
    fs::rename(docs_ / "Drafts", docs_ / "Kept" );
    fs::create_directories(docs_ / "Deeper");
    fs::rename(docs_ / "Old", docs_ / "Deeper" / "Older");

    EXPECT_EQ(settled(),
              (std::vector<std::string>{
                  "[wenlox] ~/Documents/Deeper/Older/q3 was held aside by an erase that never ended; it is back in "
                  "its place\n",
                  "[wenlox] ~/Documents/Kept/b.txt was being written in place when wenlox ended; its old text is "
                  "back\n"}));
    EXPECT_EQ(test_support::read_file(docs_ / "Kept" / "b.txt"), "b as it was");
    EXPECT_EQ(test_support::names_in(docs_ / "Kept"), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(test_support::read_file(docs_ / "Deeper" / "Older" / "q3" / "deck.txt"), "deck");
    EXPECT_EQ(test_support::names_in(docs_ / "Deeper" / "Older"), std::vector<std::string>{"q3"});
    EXPECT_TRUE(test_support::names_in(notes_).empty());

    // One whose folder is nowhere below the granted folders waits, and says so.
    const fs::path c = test_support::write_file(docs_ / "Gone" / "c.txt", "c");
    const fs::path sibling = test_support::write_file(base::sibling_of(c), "half");
    left(Aside::sibling, sibling, c);
    fs::rename(docs_ / "Gone", root_ / "Gone");
    EXPECT_EQ(settled(), std::vector<std::string>{"[wenlox] ~/Documents/Gone/" + sibling.filename().native() +
                                                  " was set aside by an act that never ended, in a folder that "
                                                  "has moved and was not found; it waits there under that name, "
                                                  "and wenlox looks for it again at its next start\n"});
    EXPECT_EQ(test_support::names_in(notes_).size(), 1u);
}

// A disk plugged in again comes back under another device number, the number it had taken meanwhile by
// another: the notes of what was set aside on it name its folders by the number it had.
TEST_F(LeftAside, WhatWasSetAsideOnADiskThatCameBackUnderAnotherNumberIsSettledWhereItsNoteSaysItWas) {
    const fs::path backing = root_ / "disk";
    const fs::path disk = docs_ / "Disk";
    fs::create_directories(backing / "Drafts");
    fs::create_directories(disk);
    std::optional<test_support::FlaglessMount> mounted{std::in_place, backing, disk};
    if (!mounted->mounted()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    const fs::path drafts = disk / "Drafts";
    // A file cut between two pieces of a write in place, its old text and new text beside it; another the
    // member saved since; an item held for an erase; a copy half made.
    const fs::path b = test_support::write_file(drafts / "b.txt", "b's new text, cut");
    const fs::path b_kept = test_support::write_file(base::sibling_of(b), "b as it was");
    const fs::path b_new = test_support::write_file(base::sibling_of(b), "b's new text, cut short");
    const Noted::InPlace b_noted = in_place(b, b_kept, b_new);
    left(Aside::kept, b_kept, b, &b_noted);
    left(Aside::sibling, b_new, b);
    const fs::path c = test_support::write_file(drafts / "c.txt", "c's new text");
    const fs::path c_kept = test_support::write_file(base::sibling_of(c), "c as it was");
    const Noted::InPlace c_noted = in_place(c, c_kept);
    left(Aside::kept, c_kept, c, &c_noted);
    test_support::write_file(c, "c as the member saved it");
    const fs::path holding = drafts / fmt::format(fmt::runtime(kHolding), base::uuid4());
    test_support::write_file(holding / "q3" / "deck.txt", "deck");
    left(Aside::holding, holding, drafts / "q3");
    const fs::path copy = test_support::write_file(base::sibling_of(drafts / "d.txt"), "d, half");
    left(Aside::sibling, copy, drafts / "d.txt");

    const dev_t was = stat_of(drafts).st_dev;
    mounted.reset();
    fs::create_directories(root_ / "spare backing");
    fs::create_directories(root_ / "spare");
    const test_support::FlaglessMount other{root_ / "spare backing", root_ / "spare"};
    mounted.emplace(backing, disk);
    ASSERT_TRUE(other.mounted() && mounted->mounted());
    ASSERT_NE(stat_of(drafts).st_dev, was);

    EXPECT_EQ(settled(),
              (std::vector<std::string>{
                  "[wenlox] ~/Documents/Disk/Drafts/b.txt was being written in place when wenlox ended; its old "
                  "text is back\n",
                  "[wenlox] ~/Documents/Disk/Drafts/c.txt was being written in place when wenlox ended and has "
                  "changed since; its text from before wenlox's change is beside it as c (before the agent's "
                  "change).txt\n",
                  "[wenlox] ~/Documents/Disk/Drafts/q3 was held aside by an erase that never ended; it is back "
                  "in its place\n"}));
    EXPECT_EQ(test_support::read_file(b), "b as it was");
    EXPECT_EQ(test_support::read_file(c), "c as the member saved it");
    EXPECT_EQ(test_support::read_file(drafts / "c (before the agent's change).txt"), "c as it was");
    EXPECT_EQ(test_support::read_file(drafts / "q3" / "deck.txt"), "deck");
    EXPECT_EQ(test_support::names_in(drafts),
              (std::vector<std::string>{"b.txt", "c (before the agent's change).txt", "c.txt", "q3"}));
    EXPECT_TRUE(test_support::names_in(notes_).empty());
}

TEST_F(LeftAside, TheMemberIsToldInOneNotificationOfAtMostSoManyLines) {
    auto kept = std::make_unique<test_support::KeptNotifications>();
    const test_support::KeptNotifications& center = *kept;
    const ::mac::Installed<::mac::Notifications> installed{std::move(kept)};
    Settled settled;
    tell(settled);
    EXPECT_TRUE(center.posts.empty());
    for (int i = 1; i <= 8; ++i)
        settled.add(fmt::format("~/Documents/{}.txt is as it was before the agent's change.", i));
    tell(settled);
    ASSERT_EQ(center.posts.size(), 1u);
    const auto& post = center.posts.front();
    EXPECT_EQ(post.identifier, "files-set-aside");
    EXPECT_EQ(post.title, "wenlox ended before it had finished with some files");
    EXPECT_EQ(post.body,
              "~/Documents/1.txt is as it was before the agent's change.\n"
              "~/Documents/2.txt is as it was before the agent's change.\n"
              "~/Documents/3.txt is as it was before the agent's change.\n"
              "~/Documents/4.txt is as it was before the agent's change.\n"
              "~/Documents/5.txt is as it was before the agent's change.\n"
              "~/Documents/6.txt is as it was before the agent's change.\n"
              "And 2 more.");
}

TEST_F(LeftAside, TheLookForEarlierHoldingFoldersPutsBackWhatTheyHoldOnce) {
    const fs::path trash = root_ / "Trash" / "files";
    const std::string in_docs = fmt::format(fmt::runtime(kEarlierHolding), base::uuid4());
    test_support::write_file(docs_ / "Clients" / in_docs / "Acme" / "contract.txt", "signed");
    const std::string in_trash = fmt::format(fmt::runtime(kEarlierHolding), base::uuid4());
    test_support::write_file(trash / in_trash / "old.txt", "trashed");
    // Behind a link, and in the private part of ~/Library: never looked at.
    const fs::path outside = root_ / "outside";
    const std::string behind = fmt::format(fmt::runtime(kEarlierHolding), base::uuid4());
    test_support::write_file(outside / behind / "x.txt", "x");
    fs::create_directory_symlink(outside, docs_ / "linked");

    base::ManualClock clock;
    Settled told;
    testing::internal::CaptureStderr();
    sweep(notes_, {docs_}, {trash}, clock, told);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[wenlox] " + (trash / "old.txt").string() +
                  " was held aside by an erase that never ended; it is back in its place\n"
                  "[wenlox] ~/Documents/Clients/Acme was held aside by an erase that never ended; it is back in "
                  "its place\n");
    EXPECT_EQ(test_support::read_file(docs_ / "Clients" / "Acme" / "contract.txt"), "signed");
    EXPECT_EQ(test_support::names_in(docs_ / "Clients"), std::vector<std::string>{"Acme"});
    EXPECT_EQ(test_support::read_file(trash / "old.txt"), "trashed");
    EXPECT_TRUE(fs::exists(outside / behind / "x.txt"));

    // Seen whole once: later starts do not look again.
    const std::string later = fmt::format(fmt::runtime(kEarlierHolding), base::uuid4());
    test_support::write_file(docs_ / later / "y.txt", "y");
    sweep(notes_, {docs_}, {trash}, clock, told);
    EXPECT_TRUE(fs::exists(docs_ / later / "y.txt"));
}

}  // namespace
}  // namespace computer::files
