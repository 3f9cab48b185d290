#include "computer/files/aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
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
    // kept aside is noted with the file as `file` says it is.
    void left(Aside kind, const fs::path& thing, const fs::path& item, const struct stat* file = nullptr) {
        const base::Fd folder{::open(thing.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        Noted{kind, folder.get(), thing, item, file}.keep();
    }

    // The lines said, in the order of their text: notes are settled in the order the folder gives them. What
    // settling leaves to run beside the acts is run too.
    std::vector<std::string> settled(std::vector<std::string> granted = {}) {
        if (granted.empty()) granted = {home_.string()};
        testing::internal::CaptureStderr();
        if (auto later = settle(notes_, {granted, {}}, clock_)) later();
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
};

struct stat stat_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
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
        const struct stat began = stat_of(b);
        Noted note{Aside::kept, docs_fd_.get(), kept, b, &began};
        test_support::write_file(b, "b tor");
        note.now(stat_of(b));
        note.keep();
    }
    // One saved by the member since, and one the member made anew: what they are now stays, and the old text
    // waits beside them.
    const fs::path c = test_support::write_file(docs_ / "c.txt", "c tor");
    const struct stat c_torn = stat_of(c);
    left(Aside::kept, test_support::write_file(base::sibling_of(c), "c as it was"), c, &c_torn);
    test_support::write_file(c, "c as the member saved it");
    const fs::path d = test_support::write_file(docs_ / "d", "d tor");
    const struct stat d_torn = stat_of(d);
    left(Aside::kept, test_support::write_file(base::sibling_of(d), "d as it was"), d, &d_torn);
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
    const struct stat torn = stat_of(b);
    left(Aside::kept, test_support::write_file(base::sibling_of(b), "b as it was"), b, &torn);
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
    testing::internal::CaptureStderr();
    sweep(notes_, {docs_}, {trash}, clock);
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
    sweep(notes_, {docs_}, {trash}, clock);
    EXPECT_TRUE(fs::exists(docs_ / later / "y.txt"));
}

}  // namespace
}  // namespace computer::files
