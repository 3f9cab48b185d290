#include "computer/files/erase.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/trash.hpp"
#include "computer/files/write.hpp"
#include "computer/signoffs/hold.hpp"
#include "computer/signoffs/signoffs.hpp"
#include "support/deep_folder.hpp"
#include "support/fake_trash.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

// A clock that moves a second on every look, so a walk runs out of time after a few entries.
class Hurrying final : public base::Clock {
public:
    base::Instant now() const override { return base::Instant{} + std::chrono::seconds{looks_++}; }
    base::WallTime wall() const override { return {}; }
    bool wait_until(std::condition_variable_any&, std::unique_lock<std::mutex>&, base::Instant,
                    std::stop_token, const std::function<bool()>& done) override {
        return done();
    }

private:
    mutable int looks_ = 0;
};

// Sets a file's modification time, links not followed, to whole seconds since 1970 and some milliseconds.
void set_time(const fs::path& path, long seconds, long milliseconds = 0) {
    const timeval times[2] = {{seconds, milliseconds * 1000}, {seconds, milliseconds * 1000}};
    ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

class Erasing : public testing::Test, protected test_support::GrantedHome {
protected:
    Erasing() : GrantedHome({"Documents"}) {}

    fs::path file(std::string_view name, std::string_view bytes) const {
        const fs::path path = test_support::write_file(docs_ / name, bytes);
        set_time(path, 1'700'000'000, 250);
        return path;
    }
    std::expected<Json, std::string> erase(std::string_view path, Json act = {{"name", "ComputerErase"}}) {
        return files::erase(computer_, act, granted_, path);
    }
    static Json approved(Json approvals) {
        return {{"name", "ComputerErase"}, {"approvals", std::move(approvals)}};
    }

    const fs::path docs_ = home_ / "Documents";
    test_support::Faked<::mac::Trash, test_support::FakeTrash> bin_{root_ / "Trash"};
};

TEST_F(Erasing, AFileIsHeldWithItsCardUntilApproved) {
    const fs::path a = file("a.txt", "hello");
    const std::string card =
        R"({"class":["erases"],"files":"1","kind":"file","press":{"kind":"file","label":"Delete a.txt for good"},)"
        R"("site":"a.txt","size":"1 MB","where":"~/Documents/a.txt"})";
    const std::string doc = "1:" + base::sha256_hex("5:1700000000250").substr(0, 32);

    auto held = erase(" ~/Documents/a.txt ");
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(*held, signoffs::held({"erases"}, card, doc,
                                    "Deleting a.txt for good waits for the member's approval; nothing was "
                                    "changed.",
                                    "erase", "a.txt"));
    EXPECT_TRUE(fs::exists(a));

    Json act = {{"name", "ComputerErase"},
                {"signoff", {{"hash", signoffs::sha256_hex(card)}, {"doc", doc}, {"id", "e-1"}}}};
    auto erased = erase("~/Documents/a.txt", act);
    ASSERT_TRUE(erased) << erased.error();
    Json gone = acts::seen(a, nullptr, nullptr);
    gone["gone"] = true;
    EXPECT_EQ(*erased, acts::with_witness(acts::ok("Deleted a.txt for good (1 files, 1 MB).",
                                                   acts::record("erased", "a.txt", true)),
                                          {gone}));
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(Erasing, TheApprovalsOfTheActFollowTheOneReleaseRule) {
    const struct {
        Json act;
        bool erased;
    } cases[] = {
        {{{"name", "ComputerErase"}}, false},
        {approved(Json::array({"erases"})), false},
        {approved("erases"), false},
        {approved(Json::array()), true},
        {approved(Json::array({"pays"})), true},
    };
    for (const auto& c : cases) {
        const fs::path a = file("a.txt", "x");
        auto answer = erase("~/Documents/a.txt", c.act);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["success"], c.erased) << c.act.dump();
        EXPECT_EQ(fs::exists(a), !c.erased) << c.act.dump();
    }
}

TEST_F(Erasing, TheCardOfAFolderStandsWhileItIsUnchangedAndMovesWithIt) {
    file("q3/deck.txt", "12345");
    file("q3/.hidden", "123");
    file("q3/sub/notes.txt", std::string(1'000'000, 'n'));
    const auto drawing = [&] { return (*erase("~/Documents/q3/"))["held"]; };

    const Json first = drawing();
    EXPECT_EQ(first["drawing"],
              R"({"class":["erases"],"files":"3","kind":"folder","press":{"kind":"file","label":)"
              R"("Delete q3 for good"},"site":"q3","size":"2 MB","where":"~/Documents/q3"})");
    EXPECT_EQ(drawing(), first);

    file("q3/sub/more.txt", "");
    const Json second = drawing();
    EXPECT_NE(second["doc"], first["doc"]);
    EXPECT_TRUE(second["doc"].get<std::string>().starts_with("4:"));

    // The sign-off made for the first card releases nothing now.
    Json act = {{"name", "ComputerErase"},
                {"signoff", {{"hash", first["hash"]}, {"doc", first["doc"]}, {"id", "stale"}}}};
    EXPECT_EQ((*erase("~/Documents/q3", act))["error"], "held");
    EXPECT_TRUE(fs::exists(docs_ / "q3"));
}

TEST_F(Erasing, ALinkIsRemovedAndNeverFollowed) {
    const fs::path kept = test_support::write_file(home_ / "Kept" / "precious.txt", "stays");
    fs::create_directories(docs_ / "q3");
    fs::create_directory_symlink(home_ / "Kept", docs_ / "q3" / "to-kept");
    fs::create_symlink(kept, docs_ / "link.txt");

    auto held = erase("~/Documents/link.txt");
    ASSERT_TRUE(held);
    EXPECT_TRUE(base::json::parse((*held)["held"]["drawing"].get<std::string>())->at("kind") == "link");

    for (const char* path : {"~/Documents/link.txt", "~/Documents/q3"}) {
        auto erased = erase(path, approved(Json::array()));
        ASSERT_TRUE(erased) << erased.error();
        EXPECT_EQ((*erased)["success"], true) << path;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs_ / "link.txt")));
    EXPECT_FALSE(fs::exists(docs_ / "q3"));
    EXPECT_EQ(test_support::read_file(kept), "stays");
}

TEST_F(Erasing, WhatTheAgentTrashedCanBeErasedFromTheTrash) {
    file("a.txt", "x");
    ASSERT_TRUE(trash(computer_, granted_, "~/Documents/a.txt"));
    auto erased = erase("~/Documents/a.txt", approved(Json::array()));
    ASSERT_TRUE(erased) << erased.error();
    EXPECT_EQ((*erased)["receipt"], "Deleted a.txt for good (1 files, 1 MB).");
    EXPECT_EQ((*erased)["witness"][0]["path"], (root_ / "Trash" / "a.txt").string());
    EXPECT_FALSE(fs::exists(root_ / "Trash" / "a.txt"));
    EXPECT_TRUE(ledger(computer_.path()).empty());

    EXPECT_EQ(erase("~/Documents/a.txt", approved(Json::array())),
              std::unexpected(acts::why("no_means", "Nothing was done: nothing is at ~/Documents/a.txt.")));
}

TEST_F(Erasing, ASurveyThatRunsOutOfTimeCountsMoreThan) {
    for (int n = 0; n < 30; ++n)
        file("many/" + std::to_string(n) + ".txt", "x");
    Hurrying clock;
    struct stat info;
    ASSERT_EQ(::lstat((docs_ / "many").c_str(), &info), 0);
    const base::Fd many{::open((docs_ / "many").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    const Survey found = survey(many.get(), docs_ / "many", info, clock);
    EXPECT_TRUE(found.stopped);
    EXPECT_LT(found.files, 30u);
    EXPECT_EQ(base::json::parse(card(found, "many", "~/Documents/many"))->at("files"),
              "more than " + std::to_string(found.files));
}

TEST_F(Erasing, WhatIsMovedIntoTheFolderWhileItIsErasedSurvives) {
    file("q3/deck.txt", "12345");
    file("q3/sub/notes.txt", "n");
    const fs::path late = file("late.txt", "moved in meanwhile");
    bool moved = false;
    base::Replaced meanwhile{erase_held, [&](const fs::path& item) {
                                 EXPECT_EQ(item, docs_ / "q3");
                                 auto answer = move_file(computer_, granted_, "~/Documents/late.txt",
                                                         "~/Documents/q3/");
                                 moved = answer.has_value();
                             }};
    auto erased = erase("~/Documents/q3", approved(Json::array()));
    ASSERT_TRUE(erased) << erased.error();
    EXPECT_TRUE(moved);
    EXPECT_EQ((*erased)["receipt"], "Deleted q3 for good (2 files, 1 MB).");
    EXPECT_EQ(test_support::read_file(docs_ / "q3" / "late.txt"), "moved in meanwhile");
    EXPECT_FALSE(fs::exists(docs_ / "q3" / "deck.txt"));
    EXPECT_FALSE(fs::exists(late));
}

// What stands beside the item in its folder.
std::vector<std::string> beside(const fs::path& folder) {
    return test_support::names_in(folder);
}

TEST_F(Erasing, ACardIsDrawnWhereTheItemStandsAndNothingMovesUntilTheSignOffMatches) {
    file("q3/deck.txt", "12345");
    file("q3/sub/notes.txt", "n");
    bool aside = false;
    base::Replaced meanwhile{erase_held, [&](const fs::path&) { aside = true; }};
    // Folders the survey reads are never renamed: the card of a folder that stays as it is stays the same.
    const ino_t before = [&] {
        struct stat info;
        ::lstat((docs_ / "q3").c_str(), &info);
        return info.st_ino;
    }();
    for (const Json& act : {Json{{"name", "ComputerErase"}},
                            Json{{"name", "ComputerErase"},
                                 {"signoff", {{"hash", "0"}, {"doc", "0:0"}, {"id", "wrong"}}}}}) {
        auto held = erase("~/Documents/q3", act);
        ASSERT_TRUE(held) << held.error();
        EXPECT_EQ((*held)["error"], "held");
    }
    EXPECT_FALSE(aside);
    struct stat info;
    ASSERT_EQ(::lstat((docs_ / "q3").c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, before);
    EXPECT_EQ(test_support::read_file(docs_ / "q3" / "sub" / "notes.txt"), "n");
    EXPECT_EQ(beside(docs_), std::vector<std::string>{"q3"});
}

TEST_F(Erasing, WhatChangesBetweenTheCardAndTheMoveGoesBackAndWaitsForANewCard) {
    file("q3/deck.txt", "12345");
    const Json first = (*erase("~/Documents/q3"))["held"];
    const Json signed_off = {{"name", "ComputerErase"},
                             {"signoff", {{"hash", first["hash"]}, {"doc", first["doc"]}, {"id", "e-3"}}}};
    // In the moment between the look and the move a file lands in it: the survey where it is held sees it.
    base::Replaced meanwhile{erase_held, [&](const fs::path&) {
                                 for (const auto& entry : fs::directory_iterator(docs_))
                                     if (entry.path().filename().native().starts_with(".wenlox-erasing-"))
                                         test_support::write_file(entry.path() / "q3" / "late.txt", "late");
                             }};
    auto again = erase("~/Documents/q3", signed_off);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["error"], "held");
    EXPECT_TRUE((*again)["held"]["doc"].get<std::string>().starts_with("2:")) << *again;
    EXPECT_EQ(test_support::read_file(docs_ / "q3" / "deck.txt"), "12345");
    EXPECT_EQ(test_support::read_file(docs_ / "q3" / "late.txt"), "late");
    EXPECT_EQ(beside(docs_), std::vector<std::string>{"q3"});
}

TEST_F(Erasing, AnItemThatCannotGoBackToItsTakenPlaceIsPutBesideIt) {
    file("q3/deck.txt", "12345");
    const Json first = (*erase("~/Documents/q3"))["held"];
    const Json signed_off = {{"name", "ComputerErase"},
                             {"signoff", {{"hash", first["hash"]}, {"doc", first["doc"]}, {"id", "e-2"}}}};
    base::Replaced meanwhile{erase_held, [&](const fs::path&) {
                                 for (const auto& entry : fs::directory_iterator(docs_))
                                     if (entry.path().filename().native().starts_with(".wenlox-erasing-"))
                                         test_support::write_file(entry.path() / "q3" / "late.txt", "late");
                                 test_support::write_file(docs_ / "q3", "made meanwhile");
                             }};
    auto answer = erase("~/Documents/q3", signed_off);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "q3 could not go back to ~/Documents/q3, where something else stands now; it is beside it as "
              "~/Documents/q3 (put back).");
    EXPECT_EQ(test_support::read_file(docs_ / "q3"), "made meanwhile");
    EXPECT_EQ(test_support::read_file(docs_ / "q3 (put back)" / "deck.txt"), "12345");
    EXPECT_EQ(beside(docs_), (std::vector<std::string>{"q3", "q3 (put back)"}));
}

TEST_F(Erasing, AFolderHundredsOfLevelsDeepGoesWholeWithinTheOpenFilesAMacAllows) {
    ASSERT_TRUE(test_support::make_deep(docs_ / "deep", 600, "d", "bottom.txt", "bottom"));
    {
        const test_support::FewOpenFiles few{256};
        const auto erased = erase("~/Documents/deep", approved(Json::array()));
        ASSERT_TRUE(erased) << erased.error();
        EXPECT_EQ((*erased)["receipt"], "Deleted deep for good (1 files, 1 MB).");
    }
    EXPECT_TRUE(test_support::names_in(docs_).empty());
    // Whatever the erase left, the temporary folder goes.
    (void)base::remove_tree(docs_ / "deep");
}

TEST_F(Erasing, TheDigestOfAFolderMapsEachPathInByteOrderToItsSizeAndTime) {
    file("q3/a.txt", "1");
    file("q3/a/b.txt", "22");
    file("q3/b\"q\".txt", "333");
    file("q3/\xc3\xa9t\xc3\xa9.txt", "4444");
    // The object as the JSON writer makes it from a map, which keeps its keys in byte order.
    Json expected = Json::object();
    std::map<std::string, std::string> sorted;
    for (const auto& [name, size] : std::vector<std::pair<std::string, int>>{
             {"a.txt", 1}, {"a/b.txt", 2}, {"b\"q\".txt", 3}, {"\xc3\xa9t\xc3\xa9.txt", 4}})
        sorted[(docs_ / "q3" / name).string()] = fmt::format("{}:1700000000250", size);
    for (const auto& [path, figures] : sorted)
        expected[path] = figures;
    const std::string digest = base::sha256_hex(*base::json::compact(expected));

    const auto held = erase("~/Documents/q3");
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ((*held)["held"]["doc"], "4:" + digest.substr(0, 32));
}

}  // namespace
}  // namespace computer::files
