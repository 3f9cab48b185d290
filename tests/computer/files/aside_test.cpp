#include "computer/files/aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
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
        // The settings' folder is there, as start-up takes its lock there first.
        fs::create_directories(notes_.parent_path());
        note_in(notes_);
    }
    ~LeftAside() override { note_in({}); }

    // Notes the thing and leaves the note, as a process that ended before the thing was gone does.
    void left(Aside kind, const fs::path& thing, const fs::path& item) { Noted{kind, thing, item}.keep(); }

    // The lines said, in the order of their text: notes are settled in the order the folder gives them.
    std::vector<std::string> settled() {
        testing::internal::CaptureStderr();
        settle(notes_);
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
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
};

TEST_F(LeftAside, ANoteLastsWhileItsThingIsAsideAndGoesWithIt) {
    {
        const Noted note{Aside::sibling, base::sibling_of(docs_ / "a.txt"), docs_ / "a.txt"};
        EXPECT_EQ(test_support::names_in(notes_).size(), 1u);
    }
    EXPECT_TRUE(test_support::names_in(notes_).empty());
    // Nothing is noted where no folder is set.
    note_in({});
    { const Noted note{Aside::sibling, base::sibling_of(docs_ / "a.txt"), docs_ / "a.txt"}; }
    fs::remove_all(notes_);
    { const Noted note{Aside::sibling, base::sibling_of(docs_ / "b.txt"), docs_ / "b.txt"}; }
    EXPECT_FALSE(fs::exists(notes_));
}

TEST_F(LeftAside, AtTheNextStartSiblingsGoKeptTextGoesBackAndErasesEndAsTheyStood) {
    // A new text half written beside its file.
    const fs::path a = test_support::write_file(docs_ / "a.txt", "a as it was");
    const fs::path sibling = test_support::write_file(base::sibling_of(a), "a half");
    left(Aside::sibling, sibling, a);
    // A file written in place, torn, its old text kept beside it.
    const fs::path b = test_support::write_file(docs_ / "b.txt", "b tor");
    const fs::path kept = test_support::write_file(base::sibling_of(b), "b as it was");
    left(Aside::kept, kept, b);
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
                  "[wenlox] ~/Documents/notes.txt was held aside by an erase that never ended; something else "
                  "stands in its place, so it is back beside it as notes (put back).txt\n",
                  "[wenlox] ~/Documents/q3 was held aside by an erase that never ended; it is back in its "
                  "place\n"}));
    EXPECT_EQ(test_support::names_in(docs_),
              (std::vector<std::string>{"a.txt", "b.txt", "notes (put back).txt", "notes.txt", "precious.txt",
                                        "q3"}));
    EXPECT_EQ(test_support::read_file(a), "a as it was");
    EXPECT_EQ(test_support::read_file(b), "b as it was");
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
    EXPECT_TRUE(settled().empty());
    EXPECT_EQ(test_support::read_file(theirs), "theirs");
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
