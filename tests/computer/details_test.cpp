#include "computer/details.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/details/mac.hpp"
#include "support/fake_file_details.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/media_files.hpp"
#include "support/plists.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace computer::details {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Texts = std::vector<std::string>;

// A member's Documents folder, granted, and This computer switched on.
class Details : public testing::Test, protected test_support::GrantedHome {
protected:
    Details() : GrantedHome({"Documents"}) {}

    fs::path file(std::string_view name, std::string_view bytes = "words") const {
        return test_support::write_file(documents_ / name, bytes);
    }

    // The answer as it is posted: performed, then given its details.
    Json answered(const Json& act) { return lead(computer_, act, agent::perform(computer_, act)); }

    static Json read(std::string_view path, Json more = Json::object()) {
        Json arguments = {{"path", path}};
        arguments.update(more);
        return {{"name", "ComputerReadFile"}, {"arguments", arguments}};
    }

    static std::vector<std::string> keys(const Json& answer) {
        std::vector<std::string> names;
        for (const auto& [key, value] : answer.items())
            names.push_back(key);
        return names;
    }

    const fs::path documents_ = home_ / "Documents";
};

// The Mac's words for its Finder comment and its system, and this computer's; the tests read this build's.
TEST(DetailsWords, TheMacsWordsStandBesideThisComputers) {
    EXPECT_EQ(
        kCommentIsReads,
        (base::Worded{
            .on_mac =
                "Nothing was changed: a file's Finder comment is read, not set \u2014 its Read gives it.",
            .on_linux = "Nothing was changed: a file's comment is read, not set \u2014 its Read gives it."}));
    EXPECT_EQ(kSystems, (base::Worded{.on_mac = "macOS", .on_linux = "this computer"}));
}

TEST_F(Details, AReadGainsTheFilesDetailsThirdBeforeTheReadersKeys) {
    const fs::path report = file("report.txt");
    ASSERT_TRUE(::mac::file_details().set_tags(report, {"Red", "Clients"}));
    ASSERT_TRUE(::mac::file_details().set_attribute(
        report, mac::kWhereFroms,
        test_support::binary_plist(Json::array({"https://example.com/report.txt", ""}))));

    const Json answer = answered(read("~/Documents/report.txt"));
    EXPECT_EQ(keys(answer), (Texts{"success", "receipt", "details", "text", "witness"}));
    EXPECT_EQ(answer["details"].dump(),
              R"({"tags":["Red","Clients"],"came_from":["https://example.com/report.txt"]})");
    EXPECT_EQ(answer["text"], "words");
}

TEST_F(Details, OnlyASuccessfulReadOfTheWholeFileGainsThem) {
    const fs::path report = file("report.txt");
    ASSERT_TRUE(::mac::file_details().set_tags(report, {"Red"}));
    file("plain.txt");

    EXPECT_FALSE(answered(read("~/Documents/plain.txt")).contains("details"));
    const Json refused = answered(read("~/Documents/missing.txt"));
    EXPECT_EQ(refused["success"], false);
    EXPECT_FALSE(refused.contains("details"));

    // An answer that says it succeeded is led only for a read of the whole file, and as it stands (which acts
    // pass here at all the act table says).
    const Json success = {{"success", true}, {"receipt", "Read."}};
    const fs::path path = report;
    EXPECT_TRUE(lead(computer_, read(path.string()), success).contains("details"));
    EXPECT_TRUE(lead(computer_, read(path.string(), {{"part", "  "}}), success).contains("details"));
    EXPECT_EQ(lead(computer_, read(path.string(), {{"part", "history"}}), success), success);
    EXPECT_EQ(lead(computer_, read(path.string(), {{"part", "v2"}}), success), success);
    const Json said_true = {{"success", "true"}, {"receipt", "Read."}};
    EXPECT_EQ(lead(computer_, read(path.string()), said_true), said_true);
    EXPECT_EQ(lead(computer_, read("/etc/hostname"), success), success);  // outside the granted folders
}

TEST_F(Details, APhotographsReadCarriesWhenWithWhatAndWhereItWasTaken) {
    const std::string taken = test_support::read_file(fs::path{WENLOX_FIXTURES} / "pictures" / "taken.jpg");
    file("IMG_2.jpg", taken);
    file("plain.png", test_support::png_of(test_support::text_bitmap({"no metadata"})));

    const Json answer = answered(read("~/Documents/IMG_2.jpg"));
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(
        answer["details"].dump(),
        R"({"taken":"2024-06-01 14:03:22 +02:00","camera":"Canon EOS R5","place":"-33.86880, 151.20930"})");
    EXPECT_FALSE(answered(read("~/Documents/plain.png")).contains("details"));
}

TEST_F(Details, PictureFactsOnlyForPictures) {
    test_support::Faked<::mac::FileDetails, test_support::FakeFileDetails> faked;
    auto& details = *faked;
    const fs::path photo = file("IMG_1.HEIC");
    const fs::path notes = file("notes.txt");
    details.images[photo] = {
        .date_time_original = "2024:06:01 14:03:22", .make = "Apple", .model = "iPhone 15"};
    details.attributes[{photo, std::string(mac::kComment)}] = test_support::xml_plist("   ");

    EXPECT_EQ(of(photo)->dump(), R"({"taken":"2024-06-01 14:03:22","camera":"Apple iPhone 15"})");
    EXPECT_EQ(of(notes), std::nullopt);
    EXPECT_EQ(details.images_read, std::vector<fs::path>{photo});  // the text file was never opened for them

    details.attributes[{notes, std::string(mac::kComment)}] = test_support::xml_plist("  keep the spaces");
    EXPECT_EQ(of(notes)->dump(), R"({"comment":"  keep the spaces"})");
}

TEST(Led, PutsDetailsThirdAndLeavesTheRestInOrder) {
    const Json details = {{"tags", Json::array({"Red"})}};
    EXPECT_EQ(
        led(Json::parse(R"({"text":"x","receipt":"Read a.","success":true,"note":"n"})"), details).dump(),
        R"({"success":true,"receipt":"Read a.","details":{"tags":["Red"]},"text":"x","note":"n"})");
    EXPECT_EQ(led(Json::parse(R"({"text":"x","details":{}})"), details).dump(),
              R"({"details":{"tags":["Red"]},"text":"x"})");
    EXPECT_EQ(led(Json::array({1}), details), Json::array({1}));
}

class SettingTags : public Details {
protected:
    test_support::Faked<::mac::FileDetails, test_support::FakeFileDetails> fake_;
};

TEST_F(SettingTags, EveryWayASetIsReadAndChecked) {
    const fs::path a = file("a.txt");
    const std::string long_name(255, 'x');
    Json at_most = Json::array();
    for (int i = 0; i < 64; ++i)
        at_most.push_back(long_name.substr(0, 253) + fmt::format("{:02}", i));
    Json too_many = Json::array();
    for (int i = 0; i < 65; ++i)
        too_many.push_back(fmt::format("tag {}", i));
    const std::string shape = "Nothing was changed: `set` at a file on their computer is {tags: [names]}.";
    const std::string list = "Nothing was changed: tags is a list of names, like [\"Red\", \"Clients\"].";
    const std::string fits = "Nothing was changed: a file takes at most 64 tags, each a name on one line.";
    const std::string done =
        "On their computer, a.txt: its tags are {} (they were Old). Nothing in the file itself changed.";

    const struct {
        Json set;
        std::string receipt;  // the answer's, or the refusal
        Texts after;          // the file's tags afterwards
    } cases[] = {
        {{{"tags", {"Red", "red", " Clients ", ""}}},
         fmt::format(fmt::runtime(done), "Red, Clients"),
         {"Red", "Clients"}},
        {{{"tags", "Red"}}, fmt::format(fmt::runtime(done), "Red"), {"Red"}},
        {{{"tags", Json::array()}}, fmt::format(fmt::runtime(done), "none"), {}},
        {{{"tags", at_most}}, "", at_most.get<Texts>()},
        {{{"tags", Json::array({"Red"})}, {"comment", "x"}},
         "Nothing was changed: a file's comment is read, not set \u2014 its Read gives it.",
         {"Old"}},
        {{{"colour", "red"}},
         "Nothing was changed: `set` at a file on their computer takes tags; colour is not one.",
         {"Old"}},
        {{{"tags", Json::array({"Red"})}, {"colour", "red"}},
         "Nothing was changed: `set` at a file on their computer takes tags; colour is not one.",
         {"Old"}},
        {Json::object(), shape, {"Old"}},
        {nullptr, shape, {"Old"}},
        {Json::array({"Red"}), shape, {"Old"}},
        {{{"tags", 7}}, list, {"Old"}},
        {{{"tags", {"Red", 7}}}, list, {"Old"}},
        {{{"tags", {{"name", "Red"}}}}, list, {"Old"}},
        {{{"tags", too_many}}, fits, {"Old"}},
        {{{"tags", Json::array({std::string(256, 'x')})}}, fits, {"Old"}},
        {{{"tags", Json::array({"Red\nBlue"})}}, fits, {"Old"}},
        {{{"tags", Json::array({"Red\r"})}}, "", {"Red"}},  // trimmed before it is checked
        {{{"tags", Json::array({"Red\rBlue"})}}, fits, {"Old"}},
    };
    for (const auto& c : cases) {
        fake_->tag_lists[a] = {"Old"};
        const auto answer = set(computer_.snapshot().folders, "~/Documents/a.txt", c.set);
        if (answer) {
            if (!c.receipt.empty()) {
                EXPECT_EQ((*answer)["receipt"], c.receipt) << c.set.dump();
            }
            EXPECT_EQ((*answer)["record"].dump(), R"({"act":"edited","subject":"a.txt","changed":true})");
        } else {
            EXPECT_EQ(answer.error(), c.receipt) << c.set.dump();
        }
        EXPECT_EQ(fake_->tag_lists[a], c.after) << c.set.dump();
    }
}

TEST_F(SettingTags, AFileIsWitnessedAndAFolderIsNot) {
    const fs::path a = file("a.txt");
    const auto answer = set(computer_.snapshot().folders, "~/Documents/a.txt", {{"tags", "Red"}});
    ASSERT_TRUE(answer);
    const Json state = acts::file_state(a);
    EXPECT_EQ((*answer)["witness"], Json::array({acts::seen(a, state, state)}));

    fs::create_directory(documents_ / "Clients");
    const auto folder = set(computer_.snapshot().folders, "~/Documents/Clients", {{"tags", "Red"}});
    ASSERT_TRUE(folder);
    EXPECT_EQ(
        (*folder)["receipt"],
        "On their computer, Clients: its tags are Red (they were none). Nothing in the file itself changed.");
    EXPECT_EQ((*folder)["witness"], Json::array());
    EXPECT_EQ(fake_->tag_lists[documents_ / "Clients"], Texts{"Red"});
}

TEST_F(SettingTags, TheGuardAndTheSystemCanRefuse) {
    file("a.txt");
    EXPECT_EQ(set(computer_.snapshot().folders, "~/Documents/missing.txt", {{"tags", "Red"}}).error(),
              "~/Documents/missing.txt does not exist.");
    fake_->refuse_tags = "";
    EXPECT_EQ(set(computer_.snapshot().folders, "~/Documents/a.txt", {{"tags", "Red"}}).error(),
              "Nothing was changed: this computer would not set a.txt's tags (no reason given).");
}

TEST_F(SettingTags, TheDispatcherSetsWhatTheActsSetHolds) {
    file("a.txt");
    const Json answer = agent::perform(
        computer_,
        {{"name", "ComputerEditFile"}, {"arguments", {{"path", "~/Documents/a.txt"}, {"set", nullptr}}}});
    EXPECT_EQ(answer["receipt"],
              "Nothing was changed: `set` at a file on their computer is {tags: [names]}.");
    EXPECT_EQ(agent::perform(
                  computer_,
                  {{"name", "ComputerEditFile"},
                   {"arguments", {{"path", "~/Documents/a.txt"}, {"set", {{"tags", "Red"}}}}}})["success"],
              true);
    EXPECT_EQ(fake_->tag_lists[documents_ / "a.txt"], Texts{"Red"});
}

}  // namespace
}  // namespace computer::details
