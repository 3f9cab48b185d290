#include "computer/acts/inside.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "computer/acts/answers.hpp"
#include "computer/details.hpp"
#include "mac/file_details.hpp"
#include "support/fake_file_details.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using computer::acts::inside;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

std::string framed(std::string_view code, std::string_view text) {
    return "\x1f" + std::string{code} + "\x1f" + std::string{text};
}

// A member's home folder with what the guard must tell apart, and a folder outside it.
class Guard : public testing::Test {
protected:
    Guard() : home_(fs::canonical(temp_.path()) / "home"), outside_(fs::canonical(temp_.path()) / "outside") {
        for (const char* folder :
             {"Documents/old", "Documents/.git", "Doc", "Library/Preferences",
              "Library/Mobile Documents/com~apple~CloudDocs",
              "Library/Mobile Documents/iCloud~com~example~Notes/Documents", "Library/CloudStorage/Dropbox"})
            fs::create_directories(home_ / folder);
        fs::create_directories(outside_);
        for (const char* file :
             {"Documents/a.txt", "Documents/in.zip", "Documents/.git/config", "Library/Preferences/x.plist",
              "Library/Mobile Documents/com~apple~CloudDocs/a.txt", "Library/CloudStorage/Dropbox/a.txt",
              "Library/Mobile Documents/iCloud~com~example~Notes/Documents/n.txt",
              "Library/Mobile Documents/iCloud~com~example~Notes/data.db"})
            write_file(home_ / file, "x");
        write_file(outside_ / "secret.txt", "x");
        fs::create_symlink(outside_ / "secret.txt", home_ / "Documents/out-link");
        fs::create_directory_symlink(outside_, home_ / "Documents/out-folder");
        fs::create_symlink(home_ / "Documents/nowhere", home_ / "Documents/dangling");
        // Granted folders whose stored path runs through a link: the folder itself, or one on the way.
        fs::create_directory_symlink(home_ / "Documents", home_ / "Linked");
        fs::create_directory_symlink(home_, temp_.path() / "way");
    }

    std::string at_home(std::string_view rest) const { return (home_ / rest).string(); }

    TempDir temp_;
    const fs::path home_;
    const fs::path outside_;
    ScopedEnv home_env_{"HOME", home_.string()};
};

TEST_F(Guard, AcceptsOnlyWhatLiesInsideAGrantedFolder) {
    enum Need { reads, creates, both };
    struct Case {
        std::vector<std::string> granted;
        std::string text;
        Need need;
        std::string resolved;  // under home; empty when refused
        std::string refusal;
    };
    const std::vector<std::string> documents{at_home("Documents")};
    const std::vector<std::string> whole_home{home_.string()};
    const Case cases[] = {
        // Written from home, with white space around it, trailing slashes and "." components.
        {documents, "  ~/Documents/a.txt\n", both, "Documents/a.txt", ""},
        {documents, "~/Documents/./a.txt/", both, "Documents/a.txt", ""},
        {documents, at_home("Documents//old/") + "/../a.txt", both, "Documents/a.txt", ""},
        {{at_home("Documents/")}, "~/Documents/a.txt", both, "Documents/a.txt", ""},
        {whole_home, "~", both, "", ""},
        {documents, "", both, "",
         "No path given \u2014 write it from their home, like ~/Documents/Clients/notes.txt."},
        {documents, " \t\n", both, "",
         "No path given \u2014 write it from their home, like ~/Documents/Clients/notes.txt."},
        {documents, " Documents/a.txt", both, "",
         "Documents/a.txt is not a full path \u2014 write it from their home, like ~/Documents/\u2026"},
        {documents, "~member/a.txt", both, "",
         "~member/a.txt is not a full path \u2014 write it from their home, like ~/Documents/\u2026"},
        // A NUL would end the path early in every system call.
        {documents, std::string{"~/Documents/a.txt\0/../../x", 26}, both, "",
         "A path may not hold a NUL character."},
        // ".." through what exists is resolved; after a missing part it is refused.
        {documents, "~/Documents/old/../x.txt", creates, "Documents/x.txt", ""},
        {documents, "~/Documents/old/../x.txt", reads, "", "~/Documents/old/../x.txt does not exist."},
        {documents, "~/Documents/new/../x.txt", creates, "", "A path may not step out with `..`."},
        // The private part of ~/Library, and its cloud folders.
        {whole_home, "~/Library/Preferences/x.plist", both, "",
         framed("never", "~/Library/Preferences/x.plist is in ~/Library, which the agent never uses.")},
        {whole_home, "~/Library", both, "",
         framed("never", "~/Library is in ~/Library, which the agent never uses.")},
        {whole_home, "~/Library/Mobile Documents/com~apple~CloudDocs/a.txt", both,
         "Library/Mobile Documents/com~apple~CloudDocs/a.txt", ""},
        {whole_home, "~/Library/CloudStorage/Dropbox/a.txt", both, "Library/CloudStorage/Dropbox/a.txt", ""},
        {whole_home, "~/Library/Mobile Documents/iCloud~com~example~Notes/Documents/n.txt", both,
         "Library/Mobile Documents/iCloud~com~example~Notes/Documents/n.txt", ""},
        {whole_home, "~/Library/Mobile Documents/iCloud~com~example~Notes/data.db", both, "",
         framed(
             "never",
             "~/Library/Mobile Documents/iCloud~com~example~Notes/data.db is in ~/Library, which the agent "
             "never uses.")},
        {documents, "~/Library/CloudStorage/Dropbox/a.txt", both, "",
         framed("not_granted",
                "~/Library/CloudStorage/Dropbox/a.txt is outside the folders they granted you (~/Documents). "
                "Ask "
                "them to add it in wenlox's Settings (This computer).")},
        // Hidden, whether it exists or not.
        {documents, "~/Documents/.git/config", reads, "",
         framed("never", "~/Documents/.git/config is a hidden file or folder, which the agent never uses.")},
        {documents, "~/Documents/.newfolder/a.txt", creates, "",
         framed("never",
                "~/Documents/.newfolder/a.txt is a hidden file or folder, which the agent never uses.")},
        // Nothing inside an archive, for reading or writing.
        {documents, "~/Documents/in.zip/inner.txt", both, "",
         "~/Documents/in.zip/inner.txt is inside the archive ~/Documents/in.zip: List it, Read an entry, or "
         "Copy "
         "the archive or an entry to a folder to unpack it. Nothing inside an archive is changed."},
        // Missing places: refused to read, accepted to create.
        {documents, "~/Documents/missing.txt", reads, "", "~/Documents/missing.txt does not exist."},
        {documents, "~/Documents/missing.txt", creates, "Documents/missing.txt", ""},
        {documents, "~/Documents/newdir/deeper/file.txt", creates, "Documents/newdir/deeper/file.txt", ""},
        // A link is judged by where it leads, and one that leads nowhere is no free name.
        {documents, "~/Documents/out-link", both, "",
         framed(
             "not_granted",
             "~/Documents/out-link is outside the folders they granted you (~/Documents). Ask them to add it "
             "in wenlox's Settings (This computer).")},
        {documents, "~/Documents/out-folder/new.txt", creates, "",
         framed(
             "not_granted",
             "~/Documents/out-folder/new.txt is outside the folders they granted you (~/Documents). Ask them "
             "to add it in wenlox's Settings (This computer).")},
        {documents, "~/Documents/dangling", creates, "", "~/Documents/dangling is not reachable."},
        // Granted folders compare component by component, in the member's order.
        {{},
         "~/Documents/a.txt",
         both,
         "",
         framed(
             "not_granted",
             "~/Documents/a.txt is outside the folders they granted you (). Ask them to add it in wenlox's "
             "Settings (This computer).")},
        {{at_home("Doc"), "/srv/shared"},
         "~/Documents/a.txt",
         both,
         "",
         framed("not_granted",
                "~/Documents/a.txt is outside the folders they granted you (~/Doc, /srv/shared). Ask them to "
                "add it "
                "in wenlox's Settings (This computer).")},
        // A folder granted through a link covers what it leads to, written either way, and no more.
        {{at_home("Linked")}, "~/Linked/a.txt", both, "Documents/a.txt", ""},
        {{at_home("Linked")}, "~/Documents/a.txt", both, "Documents/a.txt", ""},
        {{at_home("Linked")}, "~/Documents/new/b.txt", creates, "Documents/new/b.txt", ""},
        {{(temp_.path() / "way" / "Documents").string()}, "~/Documents/a.txt", both, "Documents/a.txt", ""},
        {{at_home("Linked")},
         "~/Doc",
         both,
         "",
         framed("not_granted",
                "~/Doc is outside the folders they granted you (~/Linked). Ask them to add it in wenlox's "
                "Settings (This computer).")},
        // An empty entry (a hand-edited computer.json) grants nothing, least of all the whole disk.
        {{""},
         outside_.string() + "/secret.txt",
         both,
         "",
         framed("not_granted",
                outside_.string() +
                    "/secret.txt is outside the folders they granted you (). Ask them to add it in "
                    "wenlox's Settings (This computer).")},
    };
    for (const auto& c : cases) {
        for (bool must_exist : {true, false}) {
            if ((c.need == reads && !must_exist) || (c.need == creates && must_exist)) continue;
            const auto got = inside(c.granted, c.text, must_exist);
            if (c.refusal.empty() && got) {
                EXPECT_EQ(*got, c.resolved.empty() ? home_ : home_ / c.resolved) << c.text;
            } else if (c.refusal.empty()) {
                ADD_FAILURE() << c.text << " must_exist " << must_exist << " refused: " << got.error();
            } else if (got) {
                ADD_FAILURE() << c.text << " must_exist " << must_exist << " accepted as " << *got;
            } else {
                EXPECT_EQ(got.error(), c.refusal) << c.text << " must_exist " << must_exist;
            }
        }
    }
}

TEST(PrivatePlace, IsLibraryButItsCloudFolders) {
    const fs::path home{"/Users/a"};
    const std::pair<const char*, bool> cases[] = {
        {"/Users/a/Library", true},
        {"/Users/a/Library/Preferences/x.plist", true},
        {"/Users/a/Library/CloudStorage", false},
        {"/Users/a/Library/CloudStorage/Dropbox/a.txt", false},
        {"/Users/a/Library/Mobile Documents", true},
        {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs", false},
        {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs/a/b.txt", false},
        {"/Users/a/Library/Mobile Documents/iCloud~com~example~Notes", true},
        {"/Users/a/Library/Mobile Documents/iCloud~com~example~Notes/Documents", false},
        {"/Users/a/Library/Mobile Documents/iCloud~com~example~Notes/Documents/n.txt", false},
        {"/Users/a/Library/Mobile Documents/iCloud~com~example~Notes/data.db", true},
        {"/Users/a/LibraryX/a.txt", false},
        {"/Users/a/Documents/Library/a.txt", false},
        {"/Library/Preferences/x.plist", false},
    };
    for (const auto& [path, private_there] : cases)
        EXPECT_EQ(computer::acts::private_place(home, path), private_there) << path;
}

TEST(LeafOf, IsTheLastComponentAsText) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/a/notes.txt", "notes.txt"},
        {"/Users/a/Projects/", "Projects"},
        {"/Users/a/Projects/.", "Projects"},
        {"/Users/a/bad\xff.txt", "bad\uFFFD.txt"},
        {"/", ""},
        {"/Users/a/..", ""},
        {"", ""},
    };
    for (const auto& [path, leaf] : cases)
        EXPECT_EQ(computer::acts::leaf_of(path), leaf) << path;
}

TEST(ShownName, IsFindersNameUnlessItIsBlank) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"Notizen", "Notizen"},
        {" Notes ", " Notes "},
        {" \t", "Documents"},
        {std::nullopt, "Documents"},
    };
    for (const auto& [finder, shown] : cases) {
        test_support::Faked<mac::FileDetails, test_support::FakeFileDetails> details;
        details->shown = [finder](const fs::path&) { return finder; };
        EXPECT_EQ(computer::details::shown_name("/Users/a/Library/Mobile Documents/x/Documents"), shown)
            << finder.value_or("(none)");
    }
    EXPECT_EQ(computer::details::shown_name("/Users/a/Documents"), "Documents");  // this build's own
}

}  // namespace
