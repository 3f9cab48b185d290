#include "computer/acts/witness.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/computer.hpp"
#include "support/stand_ins.hpp"

namespace computer::acts {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr const char* kNoBytes = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class Witness : public ::testing::Test {
protected:
    fs::path file(const std::string& name, std::string_view bytes = "") {
        return test_support::write_file(dir.path() / name, bytes);
    }
    void set_modified(const fs::path& at, std::time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), times, 0), 0);
    }

    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
};

TEST_F(Witness, StateOfARegularFile) {
    const fs::path at = file("a.txt", "abc");
    set_modified(at, 951'782'400);
    EXPECT_EQ(file_state(at),
              (Json{{"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                    {"bytes", 3},
                    {"modified", "2000-02-29T00:00:00Z"}}));
    // Keys in the order the service reads them.
    EXPECT_EQ(base::json::compact(file_state(at)).value().substr(0, 11), R"({"sha256":")");

    const fs::path empty = file("empty");
    EXPECT_EQ(file_state(empty)["sha256"], kNoBytes);
    EXPECT_EQ(file_state(empty)["bytes"], 0);

    const fs::path link = dir.path() / "link";
    fs::create_symlink(at, link);
    EXPECT_EQ(file_state(link), file_state(at));
}

TEST_F(Witness, NoStateForWhatIsNoRegularFile) {
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    file("secret", "abc");
    const fs::path cases[] = {
        dir.path(),
        dir.path() / "missing",
        dir.path() / "dangling",
        pipe,  // at once, though nobody writes to it
        // The system would take the path only up to the NUL and give the state of "secret".
        dir.path() / std::string("secret\0/x", 9),
    };
    for (const auto& path : cases)
        EXPECT_EQ(file_state(path), nullptr) << path;
}

TEST_F(Witness, AFileBefore1970HasNoTime) {
    const fs::path at = file("old.txt", "x");
    set_modified(at, -86400);
    EXPECT_EQ(file_state(at)["modified"], nullptr);
    EXPECT_EQ(file_state(at)["bytes"], 1);
}

TEST_F(Witness, FilesAbove256MiBAreNotHashed) {
    // Sparse files: the size is set without writing the bytes.
    const fs::path at = file("big");
    ASSERT_EQ(::truncate(at.c_str(), static_cast<off_t>(kMostHashed)), 0);
    const Json exact = file_state(at);
    EXPECT_EQ(exact["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(exact["bytes"], kMostHashed);

    ASSERT_EQ(::truncate(at.c_str(), static_cast<off_t>(kMostHashed + 1)), 0);
    const Json over = file_state(at);
    EXPECT_EQ(over["sha256"], nullptr);
    EXPECT_EQ(over["bytes"], kMostHashed + 1);
    EXPECT_TRUE(over["modified"].is_string());
}

TEST_F(Witness, AnUnreadableFileHasNoDigest) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const fs::path at = file("secret", "x");
    fs::permissions(at, fs::perms::none);
    EXPECT_EQ(file_state(at)["sha256"], nullptr);
    EXPECT_EQ(file_state(at)["bytes"], 1);
}

TEST_F(Witness, TheReadMapTellsWhatTheAgentKnows) {
    const fs::path at = file("a.txt", "one");
    EXPECT_EQ(freshness(computer, at, file_state(at)), Freshness::never_read);

    know(computer, at, file_state(at));
    EXPECT_EQ(freshness(computer, at, file_state(at)), Freshness::known);

    file("a.txt", "two");  // the member edits it
    EXPECT_EQ(freshness(computer, at, file_state(at)), Freshness::changed);

    // A state without a digest leaves the older entry in place.
    know(computer, at, Json{{"sha256", nullptr}, {"bytes", 3}, {"modified", nullptr}});
    know(computer, at, nullptr);
    EXPECT_EQ(computer.read().find(at.string()), base::sha256_hex("one"));
}

TEST_F(Witness, MovesAndCopiesCarryWhatTheAgentKnows) {
    const fs::path source = file("a.txt", "one");
    know(computer, source, file_state(source));

    const fs::path copy = file("copy.txt", "one");
    carry_copied(computer, source, file_state(source), copy, file_state(copy));
    EXPECT_EQ(freshness(computer, copy, file_state(copy)), Freshness::known);

    const fs::path other = file("other.txt", "not the same");
    carry_copied(computer, source, file_state(source), other, file_state(other));
    EXPECT_EQ(freshness(computer, other, file_state(other)), Freshness::never_read);

    file("a.txt", "changed by the member");
    const fs::path late = file("late.txt", "changed by the member");
    carry_copied(computer, source, file_state(source), late, file_state(late));
    EXPECT_EQ(freshness(computer, late, file_state(late)), Freshness::never_read);

    const fs::path moved = dir.path() / "moved.txt";
    fs::rename(copy, moved);
    carry_moved(computer, copy, moved);
    EXPECT_EQ(freshness(computer, moved, file_state(moved)), Freshness::known);
    EXPECT_EQ(computer.read().find(copy.string()), std::nullopt);
}

TEST_F(Witness, EntriesAndTheWitnessKey) {
    test_support::ScopedEnv home_folder{"HOME", dir.path().string()};
    const fs::path at = file("a.txt", "abc");
    const Json state = file_state(at);
    EXPECT_EQ(base::json::compact(seen(at, state, nullptr)),
              R"({"path":"~/a.txt","before":)" + base::json::compact(state).value() + R"(,"after":null})");

    Json answer = ok("Read a.txt.");
    answer["witness"] = "earlier";
    answer["items"] = Json::array();
    answer = with_witness(std::move(answer), {seen(at, state, nullptr)});
    EXPECT_EQ(answer.size(), 4u);
    EXPECT_EQ(std::next(answer.begin(), 2).key(), "witness");  // replaced where it stood
    EXPECT_EQ(answer["witness"][0]["path"], "~/a.txt");

    EXPECT_EQ(base::json::compact(with_witness(ok("Nothing."), {})),
              R"({"success":true,"receipt":"Nothing.","witness":[]})");
}

TEST(Stamped, PutsTheMachineBesideAWitnessList) {
    const Json entry = {{"path", "~/a.txt"}, {"before", nullptr}, {"after", nullptr}};
    const struct {
        Json answer;
        std::string posted;
    } cases[] = {
        {with_witness(ok("Wrote."), {entry}),
         R"({"success":true,"receipt":"Wrote.","witness":{"machine":"m-1","files":[{"path":"~/a.txt","before":null,"after":null}]}})"},
        {Json{{"success", true}, {"receipt", "Read."}, {"witness", Json::array()}, {"items", 1}},
         R"({"success":true,"receipt":"Read.","witness":{"machine":"m-1","files":[]},"items":1})"},
        {Json{{"success", true}, {"witness", "seen"}}, R"({"success":true,"witness":"seen"})"},
        {Json{{"success", true}, {"witness", {{"machine", "other"}}}},
         R"({"success":true,"witness":{"machine":"other"}})"},
        {ok("Nothing."), R"({"success":true,"receipt":"Nothing."})"},
        {Json::array({1}), "[1]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::json::compact(stamped(c.answer, "m-1")), c.posted);
}

TEST(KindOf, IsTheLowerCasedExtension) {
    struct Case {
        const char* path;
        const char* kind;
    };
    const Case cases[] = {
        {"/a/Report.PDF", "pdf"},
        {"/a/archive.tar.gz", "gz"},
        {"/a/.profile", ""},
        {"/a/Makefile", ""},
        {"/a/v1.2/notes", ""},
        {"/a/ÉTÉ.DOCX", "docx"},
        {"/a/name.", ""},
        {"/a/..x", "x"},
        {"/a/b.txt/", "txt"},
        {"/", ""},
        {"/a/..", ""},
        {"/a/b\xff.T\xffXT", "t\xef\xbf\xbdxt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acts::kind_of(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace computer::acts
