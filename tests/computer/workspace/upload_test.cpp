// `ComputerUploadFile` against the loopback executor: a file from a granted folder goes to the service tied
// to the act, and every answer of the service becomes the act's answer.
#include "computer/workspace/upload.hpp"

#include <gtest/gtest.h>

#include <string>

#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "support/executor.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Recorded;
using test_support::Reply;
using test_support::write_file;

constexpr std::string_view kUploadPath = "/api/executor/acts/c%2F1/upload";

class Uploading : public testing::Test, protected test_support::GrantedHome {
protected:
    Uploading() : GrantedHome({"Documents"}) {}

    static Json act(std::string from) {
        return {{"name", "ComputerUploadFile"},
                {"call_id", "c/1"},
                {"nonce", "n 1"},
                {"arguments", {{"from", std::move(from)}}}};
    }
    Json upload(std::string from) {
        return upload_file(executor_client(), pairing, "1.2.3", computer_, act(std::move(from)));
    }
    std::vector<Recorded> uploads() const {
        std::vector<Recorded> found;
        for (auto& request : executor.requests())
            if (request.path == kUploadPath) found.push_back(request);
        return found;
    }

    const fs::path granted = home_ / "Documents";
    test_support::Executor executor;
    Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
};

TEST_F(Uploading, SendsTheFileTiedToItsActAndSaysWhereItLanded) {
    const fs::path file = write_file(granted / "report.pdf", std::string("%PDF\0bytes", 10));
    const Json before = acts::file_state(file);
    executor.answer(
        "POST", std::string(kUploadPath),
        Reply{.body = R"({"shown":"Downloads/report.pdf","path":"/workspace/Downloads/report.pdf"})"});

    const Json answer = upload("~/Documents/report.pdf");
    EXPECT_EQ(
        answer,
        (Json{{"success", true},
              {"receipt",
               "Put a copy of report.pdf in the workspace at Downloads/report.pdf. The file on their "
               "computer is as it was."},
              {"record", {{"act", "uploaded"}, {"subject", "report.pdf"}, {"changed", true}}},
              {"path", "/workspace/Downloads/report.pdf"},
              {"witness", {{{"path", "~/Documents/report.pdf"}, {"before", before}, {"after", nullptr}}}}}));

    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].query, "nonce=n+1");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent[0].header("X-Wenlox-Executor"), "desktop/1.2.3");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(sent[0].body, std::string("%PDF\0bytes", 10));
}

TEST_F(Uploading, EveryAnswerOfTheServiceBecomesTheActsAnswer) {
    write_file(granted / "a.txt", "a");
    struct Case {
        std::string_view what;
        Reply reply;
        std::string receipt;
    };
    const Case cases[] = {
        {"taken, place unsaid",
         {.body = R"({"shown": 3})"},
         "Put a copy of a.txt in the workspace at the workspace. The file on their computer is as it was."},
        {"taken, answer unreadable",
         {.body = "<html>", .content_type = "text/html"},
         "wenlox's answer could not be read \u2014 look in the workspace before trying again."},
        {"the turn has ended",
         {.status = 404, .body = R"({"detail":"No such act."})"},
         "Nothing was put in the workspace: the turn that asked for this has ended."},
        {"refused with a detail",
         {.status = 422, .body = R"({"detail":"The workspace is full."})"},
         "Nothing was put in the workspace: The workspace is full."},
        {"refused without words",
         {.status = 422, .body = ""},
         "Nothing was put in the workspace: wenlox would not take the file (422)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        executor.answer("POST", std::string(kUploadPath), c.reply);
        const Json answer = upload("~/Documents/a.txt");
        EXPECT_EQ(answer["receipt"], c.receipt);
        EXPECT_FALSE(answer.contains("path"));
        if (!answer["success"]) {
            EXPECT_FALSE(answer["record"].contains("reason"));
        }
    }

    pairing.api = "http://127.0.0.1:1";
    EXPECT_EQ(upload("~/Documents/a.txt")["receipt"],
              "Nothing was put in the workspace: wenlox could not be reached with the file.");
}

TEST_F(Uploading, AFileOfOneHundredMebibytesGoesAndOneByteMoreDoesNot) {
    fs::resize_file(write_file(granted / "limit.bin", ""), kWorkspaceMost);
    fs::resize_file(write_file(granted / "over.bin", ""), kWorkspaceMost + 1);
    executor.answer("POST", std::string(kUploadPath), Reply{.body = "{}"});

    EXPECT_EQ(upload("~/Documents/over.bin"),
              acts::fail("Nothing was sent: over.bin is larger than the 100 MB a workspace takes."));
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(upload("~/Documents/limit.bin")["success"], true);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.size(), kWorkspaceMost);
}

TEST_F(Uploading, RefusesBeforeAnythingIsReadOrSent) {
    fs::create_directories(granted / "Folder.app");
    write_file(home_ / "outside.txt", "x");
    write_file(granted / "real.txt", "real");
    fs::create_symlink(granted / "real.txt", granted / "link.txt");
    executor.answer("POST", std::string(kUploadPath), Reply{.body = "{}"});

    EXPECT_EQ(
        upload("~/Documents/Folder.app"),
        acts::fail("Only a file is put in the workspace \u2014 a folder is not. Name the files in it."));
    EXPECT_EQ(upload("~/Documents/missing.txt"), acts::fail("~/Documents/missing.txt does not exist."));
    EXPECT_EQ(upload("~/outside.txt")["record"]["reason"], "not_granted");
    EXPECT_EQ(upload("")["receipt"], acts::kNoPath);
    EXPECT_TRUE(uploads().empty());

    // A link is followed to the file it names.
    EXPECT_EQ(upload("~/Documents/link.txt")["success"], true);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].body, "real");

    // Switched off: the refusal carries no reason code, and nothing is sent.
    computer_.update([](Config& config) { config.enabled = false; });
    const Json off = upload("~/Documents/real.txt");
    EXPECT_EQ(off, acts::fail(acts::kSwitchedOff));
    EXPECT_FALSE(off["record"].contains("reason"));
    EXPECT_EQ(uploads().size(), 1u);
}

}  // namespace
}  // namespace computer::workspace
