// The share folder's files and rules, as the Share extension and the desktop program hand items over.
#include "computer/share.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "computer/agent/init.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/tasks.hpp"
#include "computer/finder.hpp"
#include "shell/headless.hpp"
#include "support/bundle.hpp"
#include "support/stand_ins.hpp"
#include "wenloxShare/words.hpp"

namespace computer::share {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::names_in;
using test_support::read_file;
using test_support::write_file;

// Sets a path's own modification time (a link's, not its target's).
void touch(const fs::path& path, base::WallTime at) {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec times[2] = {{seconds.count(), 0},
                               {seconds.count(), static_cast<long>((since - seconds).count())}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file of `size` bytes that holds none on disk.
fs::path sparse(const fs::path& path, std::uintmax_t size) {
    write_file(path, "");
    fs::resize_file(path, size);
    return path;
}

class ShareFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / kIn);
        fs::create_directories(folder / kOut);
    }

    // An item folder in `in` with its item.json text and the files named.
    fs::path item(std::string_view id, std::string_view record, std::vector<std::string> files = {}) {
        const fs::path at = folder / kIn / id;
        fs::create_directories(at);
        write_file(at / kItem, record);
        for (const auto& file : files)
            write_file(at / file, "bytes of " + file);
        return at;
    }

    test_support::TempDir dir;
    fs::path folder = dir.path() / "share";
};

TEST(ShareNames, NumberedPutsTheNumberBeforeTheLastDot) {
    struct Case {
        std::string_view name;
        unsigned n;
        std::string_view numbered;
    };
    const Case cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report.pdf"},
        {"report.pdf", 2, "report 2.pdf"},
        {"archive.tar.gz", 2, "archive.tar 2.gz"},
        {"photo.tar.gz", 3, "photo.tar 3.gz"},
        {"notes", 2, "notes 2"},
        {".profile", 2, ".profile 2"},
        {"a.b", 1, "a.b"},
        {"a.", 50, "a 50."},
        {"item.json", 2, "item 2.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered(c.name, c.n), c.numbered) << c.name << " " << c.n;
}

TEST(ShareNames, OnlyAPlainFileNameIsALeaf) {
    const std::pair<std::string, bool> cases[] = {
        {"report.pdf", true}, {"a b", true},
        {"_x", true},         {"", false},
        {".", false},         {"..", false},
        {".hidden", false},   {"a/b", false},
        {"a\\b", false},      {std::string("a\0b", 3), false},
    };
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(leaf_ok(name), ok) << name;
}

TEST_F(ShareFolder, ReadsAnItemsWorkspaceAndTheFilesThatCount) {
    const fs::path full = item("full", R"({"workspace": "  w1 ", "files": [".h", "a/b", "link", "dir", 7,
        "x\\y", "a.txt", "missing", "b.txt"], "from": "send_to"})",
                               {".h", "a.txt", "b.txt"});
    fs::create_symlink("a.txt", full / "link");
    fs::create_directory(full / "dir");
    const auto read = read_item(full);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->workspace, "w1");
    EXPECT_EQ(read->files, (std::vector<std::pair<std::string, fs::path>>{{"a.txt", full / "a.txt"},
                                                                          {"b.txt", full / "b.txt"}}));

    struct Case {
        std::optional<std::string> record;
        std::string_view refusal;
    };
    const Case cases[] = {
        {std::nullopt, kUnreadable},
        {"not json", kUnreadable},
        {R"({"files": ["a.txt"]})", kNoWorkspace},
        {R"({"workspace": "  ", "files": ["a.txt"]})", kNoWorkspace},
        {R"({"workspace": 3, "files": ["a.txt"]})", kNoWorkspace},
        {R"(["w1"])", kNoWorkspace},
        {R"({"workspace": "w1", "files": [".h", "gone"]})", kNothingToAdd},
        {R"({"workspace": "w1", "files": "a.txt"})", kNothingToAdd},
    };
    for (const auto& c : cases) {
        const fs::path at = folder / kIn / "case";
        fs::remove_all(at);
        fs::create_directories(at);
        write_file(at / "a.txt", "a");
        write_file(at / ".h", "h");
        if (c.record) write_file(at / kItem, *c.record);
        EXPECT_EQ(read_item(at), std::unexpected(c.refusal)) << c.record.value_or("(none)");
    }
}

TEST_F(ShareFolder, ListsThePublishedItemsOldestFirst) {
    const auto at = base::WallTime{} + std::chrono::seconds{1'700'000'000};
    for (const auto& [name, age] : {std::pair{"b", 10}, {"a", 10}, {"c", 50}, {".staging", 90}}) {
        fs::create_directory(folder / kIn / name);
        touch(folder / kIn / name, at - std::chrono::seconds{age});
    }
    write_file(folder / kIn / "plain-file", "");
    fs::create_directory_symlink(folder / kIn / "c", folder / kIn / "link-to-c");
    EXPECT_EQ(items(folder / kIn),
              (std::vector<fs::path>{folder / kIn / "c", folder / kIn / "a", folder / kIn / "b"}));
    EXPECT_EQ(items(folder / "missing"), std::vector<fs::path>{});
}

TEST_F(ShareFolder, PruningKeepsWhatIsNotOlderThanItsLimit) {
    const auto now = base::WallTime{} + std::chrono::seconds{1'700'000'000};
    const auto lay = [&](const fs::path& path, std::chrono::seconds age) {
        if (path.extension() == ".json")
            write_file(path, "{}");
        else
            fs::create_directories(path / "inside");
        touch(path, now - age);
    };
    lay(folder / kOut / "kept.json", 600s);
    lay(folder / kOut / "gone.json", 601s);
    lay(folder / kOut / "old-folder", 601s);
    lay(folder / kIn / "kept", 86'400s);
    lay(folder / kIn / "gone", 86'401s);
    lay(folder / kIn / ".abandoned", 90'000s);
    lay(folder / kIn / "future", -3600s);
    // A link to a folder goes alone: what it leads to stays.
    lay(dir.path() / "elsewhere", 0s);
    fs::create_directory_symlink(dir.path() / "elsewhere", folder / kOut / "link");
    touch(folder / kOut / "link", now - 700s);

    prune(folder, now);
    EXPECT_EQ(names_in(folder / kOut), std::vector<std::string>{"kept.json"});
    EXPECT_EQ(names_in(folder / kIn), (std::vector<std::string>{"future", "kept"}));
    EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / "inside"));
}

TEST_F(ShareFolder, OffersTheWorkspacesAndRewritesTheListOnlyWhenItChanges) {
    const std::vector<Json> listed = {
        {{"name", "Plans"}, {"id", "w1"}, {"role", "owner"}},
        {{"id", "w2"}},
        {{"id", 3}, {"name", "Three"}},
        "w4",
        {{"id", ""}, {"name", ""}},
    };
    const fs::path file = folder / kWorkspaces;
    offer(folder, listed);
    EXPECT_EQ(read_file(file), R"({"workspaces":[{"id":"w1","name":"Plans"},{"id":"","name":""}]})");
    struct stat first {};
    ASSERT_EQ(::stat(file.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 07777, 0600u);

    offer(folder, listed);
    struct stat second {};
    ASSERT_EQ(::stat(file.c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino);  // the same file: it was not written again

    offer(folder, {});
    EXPECT_EQ(read_file(file), R"({"workspaces":[]})");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"in", "out", "workspaces.json"}));
}

TEST_F(ShareFolder, NamesAWorkspaceAsTheListGivesIt) {
    EXPECT_EQ(name_of(folder, "w1"), "w1");  // no list yet
    write_file(folder / kWorkspaces,
               R"({"workspaces": [{"id": 1, "name": "Number"}, {"id": "w1", "name": "Plans"},
        {"id": "w1", "name": "Later"}, {"id": "w2", "name": 2}, {"id": "w3"}]})");
    const std::pair<std::string, std::string> cases[] = {
        {"w1", "Plans"}, {"w2", "w2"}, {"w3", "w3"}, {"w9", "w9"}, {"1", "1"}};
    for (const auto& [id, name] : cases)
        EXPECT_EQ(name_of(folder, id), name) << id;
    write_file(folder / kWorkspaces, "{not json");
    EXPECT_EQ(name_of(folder, "w1"), "w1");
}

TEST_F(ShareFolder, AnsweringWritesTheAnswerWholeAndRemovesTheItem) {
    const fs::path at = item("6f1c", R"({"workspace": "w1", "files": ["a.txt"]})", {"a.txt"});
    answered(folder, at, Json{{"ok", false}, {"why", "signed_out"}});
    EXPECT_EQ(read_file(folder / kOut / "6f1c.json"), R"({"ok":false,"why":"signed_out"})");
    EXPECT_FALSE(fs::exists(at));

    // Without `out` the answer cannot be written; the item goes all the same.
    fs::remove_all(folder / kOut);
    const fs::path next = item("7a2d", "{}");
    answered(folder, next, Json{{"ok", true}});
    EXPECT_FALSE(fs::exists(next));
}

TEST_F(ShareFolder, StagesTheFilesOfTheCommandLineAsOneItem) {
    write_file(folder / kWorkspaces,
               R"({"workspaces":[{"id":"w1","name":"Plans"},{"id":"w2","name":"Two"}]})");
    const fs::path from = dir.path() / "from";
    fs::create_directories(from / "a");
    fs::create_directories(from / "b");
    write_file(from / "a" / "report.pdf", "first report");
    write_file(from / "b" / "report.pdf", "second report");
    write_file(from / "item.json", "a file the member shared");
    write_file(from / ".hidden", "hidden");
    fs::create_symlink(from / "a" / "report.pdf", from / "link.pdf");
    sparse(from / "huge.bin", kWorkspaceMost + 1);

    stage(folder, {"wenlox", "--hidden", "--share", (from / "a" / "report.pdf").string(),
                   (from / "b" / "report.pdf").string(), (from / "item.json").string(), (from / "a").string(),
                   (from / "link.pdf").string(), (from / "missing").string(), (from / ".hidden").string(),
                   (from / "huge.bin").string()});

    const auto published = items(folder / kIn);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(names_in(folder / kIn).size(), 1u);  // no staging folder is left
    const fs::path at = published.front();
    // What was left out for being a folder or too large is written down in the sheet's words.
    EXPECT_EQ(read_file(at / kItem),
              R"({"workspace":"w1","files":["report.pdf","report 2.pdf","item 2.json"],"from":"send_to",)"
              "\"left_out\":[\"A folder isn't added \u2014 share the files in it.\","
              "\"huge.bin is larger than the 100 MB a workspace takes.\"]}");
    EXPECT_EQ(handed_over(at),
              (std::vector<std::string>{"A folder isn't added \u2014 share the files in it.",
                                        "huge.bin is larger than the 100 MB a workspace takes."}));
    EXPECT_EQ(read_file(at / "report.pdf"), "first report");
    EXPECT_EQ(read_file(at / "report 2.pdf"), "second report");
    EXPECT_EQ(read_file(at / "item 2.json"), "a file the member shared");
    EXPECT_EQ(names_in(at),
              (std::vector<std::string>{"item 2.json", "item.json", "report 2.pdf", "report.pdf"}));
    const auto read = read_item(at);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->files.size(), 3u);
}

TEST_F(ShareFolder, StagingWithoutAListOrAUsableFileStillPublishesWhatItCan) {
    const fs::path hidden = write_file(dir.path() / ".profile", "x");
    // Nothing stageable at all: no item, and the member is told so at once, as the sheet says it; with no
    // file named, nothing is said.
    EXPECT_EQ(
        stage(folder, {"--share", (dir.path() / "missing").string(), dir.path().string()}),
        (Told{"wenlox", "Nothing here can be added. A folder isn't added \u2014 share the files in it."}));
    EXPECT_EQ(
        stage(folder, {"--share", sparse(dir.path() / "big.iso", kWorkspaceMost + 1).string()}, true),
        (Told{"wenlox", "추가할 수 있는 항목이 없어요. big.iso은(는) 워크스페이스가 받는 100MB보다 커요."}));
    EXPECT_EQ(stage(folder, {"--share"}), std::nullopt);
    EXPECT_TRUE(items(folder / kIn).empty());

    // A file passed over for its name: the item is published, and its answer will say nothing could be added.
    stage(folder, {"--share", hidden.string()});
    const auto published = items(folder / kIn);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(read_file(published.front() / kItem), R"({"workspace":"","files":[],"from":"send_to"})");
    EXPECT_EQ(read_item(published.front()), std::unexpected(kNoWorkspace));
    EXPECT_EQ(handed_over(published.front()), std::vector<std::string>{});
    // An item of the sheet's is not the command line's.
    EXPECT_EQ(handed_over(item("from-sheet", R"({"workspace":"w1","files":[]})")), std::nullopt);
}

TEST(ShareTold, WhatBecameOfTheFilesIsToldInTheSheetsOwnWords) {
    const std::vector<std::string> none;
    const std::vector<std::string> folder_left{"A folder isn't added \u2014 share the files in it."};
    const struct {
        std::string_view what;
        Json answer;
        std::vector<std::string> left_out;
        bool korean;
        Told told;
    } cases[] = {
        {"added",
         Json::parse(R"({"ok":true,"workspace":"Team","added":["a.txt"],"refused":[]})"),
         none,
         false,
         {"wenlox", "Added a.txt to Downloads in Team."}},
        {"added, in Korean",
         Json::parse(R"({"ok":true,"workspace":"Team","added":["a.txt"],"refused":[]})"),
         none,
         true,
         {"wenlox", "Team의 다운로드에 a.txt을(를) 추가했어요."}},
        {"added, a folder left out",
         Json::parse(R"({"ok":true,"workspace":"Team","added":["a.txt","a 2.txt"],"refused":[]})"),
         folder_left,
         false,
         {"wenlox",
          "Added a.txt and a 2.txt to Downloads in Team. A folder isn't added \u2014 share the files in it."}},
        {"added, names not said",
         Json::parse(R"({"ok":true,"workspace":"Team","added":[],"refused":[]})"),
         none,
         false,
         {"wenlox", "Added to Downloads in Team."}},
        {"some refused",
         Json::parse(R"({"ok":false,"workspace":"Team","added":["a.txt"],)"
                     R"("refused":[{"name":"b.txt","said":"Too many files."},{"name":"c","said":"No."}]})"),
         none,
         false,
         {"wenlox", "Some files couldn't be added. Too many files."}},
        {"all refused",
         Json::parse(
             R"({"ok":false,"workspace":"Team","added":[],"refused":[{"name":"b.txt","said":"Bad name."}]})"),
         none,
         false,
         {"wenlox", "Bad name."}},
        {"the item refused whole",
         Json::parse(R"({"ok":false,"said":"No workspace was picked."})"),
         none,
         false,
         {"wenlox", "No workspace was picked."}},
        {"signed out",
         Json::parse(R"({"ok":false,"why":"signed_out"})"),
         none,
         false,
         {"Sign in to wenlox first", "Open the wenlox app and sign in, then share again."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(told(c.answer, c.left_out, c.korean), c.told);
    }
}

TEST(ShareTold, TheFilesAddedAreNamedAFewAtMost) {
    using Names = std::vector<std::string>;
    const struct {
        Names names;
        std::string english;
        std::string korean;
    } cases[] = {
        {{}, "", ""},
        {{"a.txt"}, "a.txt", "a.txt"},
        {{"a.txt", "b.txt"}, "a.txt and b.txt", "a.txt, b.txt"},
        {{"a.txt", "b.txt", "c.txt"}, "a.txt, b.txt and c.txt", "a.txt, b.txt, c.txt"},
        {{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, "a.txt, b.txt, c.txt and 2 more",
         "a.txt, b.txt, c.txt 외 2개"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(named(c.names, false), c.english);
        EXPECT_EQ(named(c.names, true), c.korean);
    }
}

TEST(ShareTold, TheSentencesAreTheSheetsOwn) {
    for (const bool korean : {false, true}) {
        const wenloxShare::Words words{korean};
        EXPECT_EQ(said(kAdded, korean, "Team"), words.added("Team"));
        EXPECT_EQ(said(kSomeFailed, korean), words.someFailed());
        EXPECT_EQ(said(kNothing, korean), words.nothing());
        EXPECT_EQ(said(kFolderNotAdded, korean), words.folder());
        EXPECT_EQ(said(kFileTooLarge, korean, "big.iso"), words.tooLarge("big.iso"));
        EXPECT_EQ(said(kSignIn, korean), words.signIn());
        EXPECT_EQ(said(kSignInHow, korean), words.signInHow());
        EXPECT_EQ(kToldTitle, wenloxShare::kProduct);
    }
}

// The share folder is made once per run; this is the one test that starts the hand-off.
TEST(ShareStart, MakesItsFolderOnceAndTakesItemsFromTheCommandLineAsATask) {
    test_support::TempDir dir;
    shell::Headless app;
    base::ManualClock clock;
    const fs::path folder = dir.path() / "config" / "share";
    Agent agent{std::make_shared<Computer>(dir.path() / "config" / "computer.json", Config{}), clock};
    {
        test_support::FakeBundle without{{}};
        EXPECT_FALSE(mac::carried());
        init(app, agent);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(base(), std::nullopt);
        EXPECT_TRUE(from_send_to({"--share", "/etc/hostname"}));  // a share hand-off, though nothing runs
        EXPECT_FALSE(from_send_to({"--hidden"}));
    }
    // An item the extension left while the program was not running.
    fs::create_directories(folder / kIn / "left");
    write_file(folder / kIn / "left" / kItem, R"({"workspace":"w1","files":["a.txt"]})");
    test_support::FakeBundle with{{.share_front = true}};
    EXPECT_TRUE(mac::carried());
    init(app, agent);
    EXPECT_EQ(base(), folder);
    for (const fs::path& made : {folder, folder / kIn, folder / kOut})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;

    // The watch loop made its first tick at once (This computer is not paired) and sleeps.
    ASSERT_TRUE(clock.await_waiting(1));
    EXPECT_EQ(read_file(folder / kOut / "left.json"), R"({"ok":false,"why":"signed_out"})");

    // The staging is one of the agent's tasks. The watch loop answers what is published at once, and takes it
    // away, while signed out: paired, with a workspace and no service to be reached, it leaves the item
    // waiting, to be read here whole.
    write_file(folder / kWorkspaces, R"({"workspaces":[{"id":"w1","name":"Plans"}]})");
    agent.computer().update([](Config& config) {
        config.pairing = Pairing{.token = "tok", .api = "http://127.0.0.1:1", .user = "member"};
    });
    const fs::path shared = write_file(dir.path() / "notes.txt", "notes");
    EXPECT_TRUE(from_send_to({"wenlox", "--share", shared.string()}));
    ASSERT_TRUE(tasks::settle(base::system_clock(), std::chrono::seconds{10}));
    const auto published = items(folder / kIn);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(read_file(published.front() / "notes.txt"), "notes");
    agent.computer().update([](Config& config) { config.pairing.reset(); });
    fs::remove(folder / kWorkspaces);

    // Started again (a second start of the agent in one run), it keeps the folder it has.
    init(app, agent);
    EXPECT_EQ(base(), folder);

    // Without Finder locations, the Finder's start still keeps the share folder's list of workspaces.
    finder::init(app, agent);
    ASSERT_NE(finder::registered(), nullptr);
    EXPECT_FALSE(finder::registered()->tool().has_value());
    ASSERT_TRUE(clock.await_waiting(2));
    EXPECT_EQ(read_file(folder / kWorkspaces), R"({"workspaces":[]})");
}

}  // namespace
}  // namespace computer::share
