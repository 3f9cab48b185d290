#include "computer/files/read.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "support/granted_home.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

const std::string kMore = "Only the start of the file is shown: it is longer than one read holds.";

std::string no_words(std::string_view name) {
    return std::string(name) +
           " holds no words wenlox can read. If an app on this computer opens it, open it there "
           "(ComputerOpen) "
           "and AppSee shows you that app's window.";
}

// A member's home with a granted Documents folder, cloud places and what a listing must leave out.
class ReadAndList : public testing::Test, protected test_support::GrantedHome {
protected:
    ReadAndList() : GrantedHome({""}) {
        for (const char* folder : {"Documents/sub", "Library/Preferences", "Library/CloudStorage/Dropbox",
                                   "Library/Mobile Documents/com~apple~CloudDocs", ".ssh"})
            fs::create_directories(home_ / folder);
    }

    fs::path file(std::string_view name, std::string_view bytes) const {
        return test_support::write_file(home_ / "Documents" / name, bytes);
    }
};

TEST_F(ReadAndList, TheWordsOfAFileWithinOneRead) {
    const std::string euro = "\xE2\x82\xAC";
    const struct {
        std::string bytes;
        Json body;
    } cases[] = {
        {"", {{"text", ""}}},
        {std::string(60'000, 'a'), {{"text", std::string(60'000, 'a')}}},
        {std::string(60'001, 'a'), {{"text", std::string(60'000, 'a')}, {"note", kMore}}},
        // The cut at 60,000 bytes falls after the first byte of a three-byte character.
        {std::string(59'999, 'a') + euro + std::string(8, 'b'),
         {{"text", std::string(59'999, 'a')}, {"note", kMore}}},
        {std::string(59'998, 'a') + euro + std::string(9, 'b'),
         {{"text", std::string(59'998, 'a')}, {"note", kMore}}},
        {std::string(59'997, 'a') + euro + std::string(10, 'b'),
         {{"text", std::string(59'997, 'a') + euro}, {"note", kMore}}},
        // What lies past the cut is never looked at for UTF-8, but a NUL among the four extra bytes counts.
        {std::string(60'000, 'a') + "\xFF\xFF", {{"text", std::string(60'000, 'a')}, {"note", kMore}}},
        {std::string(60'003, 'a') + '\0', {{"note", no_words("f.txt")}}},
        {std::string(60'004, 'a') + '\0', {{"text", std::string(60'000, 'a')}, {"note", kMore}}},
        {std::string("ab\0cd", 5), {{"note", no_words("f.txt")}}},
        {std::string(10, 'a') + "\xFF" + std::string(100, 'a'), {{"note", no_words("f.txt")}}},
        // Fewer than 59,997 good bytes before the fault: no cut split a character there.
        {std::string(59'990, 'a') + "\xFF" + std::string(100, 'a'), {{"note", no_words("f.txt")}}},
    };
    for (const auto& c : cases) {
        const fs::path at = file("f.txt", c.bytes);
        const auto body = body_of(at, "f.txt");
        ASSERT_TRUE(body) << c.bytes.size();
        EXPECT_EQ(*body, c.body) << c.bytes.size();
    }
}

TEST_F(ReadAndList, AnArchiveIsNeverOpenedButItsReadIsRecorded) {
    // Bytes that would read as no words, had they been read.
    const fs::path zip = file("report.zip", std::string("PK\0\0", 4));
    const auto read = files::read_file(computer_, computer_.snapshot().folders, "~/Documents/report.zip");
    ASSERT_TRUE(read);
    EXPECT_EQ(
        (*read)["note"],
        "report.zip is an archive: List it as a folder (report.zip/), Read an entry by its path in it, and "
        "Copy it \u2014 or an entry \u2014 to a folder to unpack it.");
    EXPECT_FALSE(read->contains("text"));
    EXPECT_EQ(acts::freshness(computer_, zip, acts::file_state(zip)), acts::Freshness::known);
}

TEST_F(ReadAndList, AReadIsAnsweredRecordedAndWitnessed) {
    const fs::path notes = file("notes.txt", "Kundin: März");
    const Json answer = agent::perform(
        computer_, {{"name", "ComputerReadFile"}, {"arguments", {{"path", "~/Documents/notes.txt"}}}});
    const Json state = acts::file_state(notes);
    EXPECT_EQ(base::json::compact(answer).value(),
              R"({"success":true,"receipt":"Read notes.txt.","text":"Kundin: März","witness":)" +
                  base::json::compact(Json::array({acts::seen(notes, state, nullptr)})).value() + "}");
    EXPECT_EQ(acts::freshness(computer_, notes, state), acts::Freshness::known);
}

TEST_F(ReadAndList, AReadThatFailsRecordsNothing) {
    const fs::path folder = home_ / "Documents" / "sub";
    const auto read = files::read_file(computer_, computer_.snapshot().folders, "~/Documents/sub");
    EXPECT_EQ(read.error(), "Could not read it: Is a directory");
    EXPECT_EQ(computer_.read().find(folder.string()), std::nullopt);
    EXPECT_EQ(files::read_file(computer_, computer_.snapshot().folders, "~/.ssh").error(),
              "\x1fnever\x1f~/.ssh is a hidden file or folder, which the agent never uses.");
}

TEST_F(ReadAndList, AListingShowsTheCloudPlacesFirstAndLeavesOutHiddenAndPrivateEntries) {
    file("a.txt", "abc");
    fs::create_directory_symlink(home_ / "Documents" / "sub", home_ / "Documents" / "to-sub");
    test_support::write_file(home_ / "Documents" / ".DS_Store", "x");

    const Json home = list(home_).value();
    const Json clouds = {
        {{"name", "iCloud Drive/"},
         {"path", "~/Library/Mobile Documents/com~apple~CloudDocs/"},
         {"bytes", nullptr}},
        {{"name", "Dropbox/"}, {"path", "~/Library/CloudStorage/Dropbox/"}, {"bytes", nullptr}}};
    ASSERT_GE(home["items"].size(), 2u);
    EXPECT_EQ(Json(home["items"].begin(), home["items"].begin() + 2), clouds);
    std::vector<std::string> rest;
    for (auto item = home["items"].begin() + 2; item != home["items"].end(); ++item)
        rest.push_back((*item)["name"]);
    std::ranges::sort(rest);
    EXPECT_EQ(rest, (std::vector<std::string>{"Documents/"}));  // no Library, no .ssh

    const Json documents = list(home_ / "Documents").value();
    std::vector<std::string> listed;
    for (const auto& item : documents["items"])
        listed.push_back(base::json::compact(item).value());
    std::ranges::sort(listed);
    struct stat link;
    ASSERT_EQ(::lstat((home_ / "Documents" / "to-sub").c_str(), &link), 0);
    EXPECT_EQ(listed, (std::vector<std::string>{
                          R"({"name":"a.txt","bytes":3})",
                          R"({"name":"sub/","bytes":null})",
                          // A link is listed as itself, not as the folder it leads to.
                          R"({"name":"to-sub","bytes":)" + std::to_string(link.st_size) + "}",
                      }));
    EXPECT_EQ(documents["receipt"], "Listed 3 items in ~/Documents.");
    EXPECT_EQ(list(home_ / "Documents" / "a.txt").error(), "Could not list it: Not a directory");
}

TEST_F(ReadAndList, AListingStopsAt500ItemsCloudPlacesIncluded) {
    for (int i = 0; i < 700; ++i)
        test_support::write_file(home_ / fmt::format("f{:03}.txt", i), "x");
    const Json answer =
        agent::perform(computer_, {{"name", "ComputerFiles"}, {"arguments", {{"path", "~"}}}});
    ASSERT_EQ(answer["items"].size(), 500u);
    EXPECT_EQ(answer["items"][0]["name"], "iCloud Drive/");
    EXPECT_EQ(answer["items"][1]["name"], "Dropbox/");
    EXPECT_EQ(answer["receipt"], "Listed 500 items in ~/.");
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "items", "receipt"}));
}

// A path through a zip file lists that level of the archive; the guard still stands before the archive.
TEST_F(ReadAndList, APathInsideAnArchiveListsThatLevelOfIt) {
    test_support::write_raw_zip(home_ / "Documents" / "a.zip", {{.name = "docs/x.txt", .data = "xx"}});
    const Json answer = agent::perform(
        computer_, {{"name", "ComputerFiles"}, {"arguments", {{"path", "~/Documents/a.zip/docs"}}}});
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["items"], Json::parse(R"([{"name":"x.txt","bytes":2}])"));
    EXPECT_EQ(answer["receipt"].get<std::string>().rfind("Listed 1 item", 0), 0u) << answer.dump();

    fs::create_directories(home_ / ".ssh");
    test_support::write_raw_zip(home_ / ".ssh" / "keys.zip", {{.name = "id", .data = "secret"}});
    const Json refused =
        agent::perform(computer_, {{"name", "ComputerFiles"}, {"arguments", {{"path", "~/.ssh/keys.zip"}}}});
    EXPECT_EQ(refused["success"], false) << refused.dump();
    EXPECT_FALSE(refused.contains("items"));
}

}  // namespace
}  // namespace computer::files
