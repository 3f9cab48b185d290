// The `wenlox` program itself with a relay in its media worker's place (tests/stand-ins/media-relay): the
// real worker behind it, held, ended or lied for at a chosen call. A PDF swapped for a link to a file outside
// the grant while its opening is held is never the one read, changed or put in; an edit whose worker ends
// after the write leaves the file as it was and answers a failure; two workers that claim gigabytes cost the
// program next to nothing; and a PDF whose form qpdf works on for minutes is read by its words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "mac/linux/media/module.hpp"
#include "support/executor.hpp"
#include "support/media_files.hpp"
#include "support/memory.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

// What a sanitized program on a busy machine may take for an act; an answer not in by then is a failure.
constexpr auto kAnswersWithin = 180s;

const std::string kOwnWords = "The granted report of the spring term";
const std::string kSecretWords = "The private secret nobody granted";

// The program laid in a folder of its own, its companions linked beside it as they lie in the build, and
// the relay in its media worker's place.
fs::path laid_beside_relay(const fs::path& folder) {
    const fs::path built = test_support::tool("wenlox");
    for (const auto& entry : fs::directory_iterator(built.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name == "resources" || (name.starts_with("wenlox-") && name != "wenlox-media-worker"))
            fs::create_symlink(entry.path(), folder / name);
    }
    fs::create_symlink(test_support::stand_in("media-relay"), folder / "wenlox-media-worker");
    // The program finds its companions beside the path it runs as: a link would lead back to the build.
    std::error_code failed;
    fs::create_hard_link(built, folder / "wenlox", failed);
    if (failed) fs::copy_file(built, folder / "wenlox");
    return folder / "wenlox";
}

// What a lying worker claims to send, and the most the program may grow while two of them lie.
constexpr std::uint64_t kClaimed = 600ull << 20;
constexpr std::int64_t kMostGrowth = 64ll << 20;

// The memory the process holds now, from the kernel's count; 0 when it cannot be read.
std::int64_t resident(pid_t pid) {
    const std::string status = test_support::read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    if (at == std::string::npos) return 0;
    return std::stoll(status.substr(at + 6)) * 1024;
}

// The words of a PDF's pages as this process reads them.
std::string words_of(const fs::path& pdf) {
    const std::unique_ptr<mac::PdfDocuments> documents{wenlox_media_pdf_documents()};
    const auto document = documents->open(pdf);
    if (!document) return "(no PDF)";
    std::string words;
    for (std::uint32_t i = 0; i < document->count(); ++i)
        words += document->text(i) + "\n";
    return words;
}

class ProgramMediaWorker : public testing::Test {
protected:
    // Starts the program, each of its workers behind a relay that does `what` at the calls `op`.
    bool start(std::string_view op, std::string_view what,
               std::vector<std::pair<std::string, std::string>> env = {}) {
        env.insert(env.end(), {{"MEDIA_RELAY_WORKER", test_support::tool("wenlox-media-worker").string()},
                               {"MEDIA_RELAY_LOG", log_.string()},
                               {"MEDIA_RELAY_GATE", gate_.string()},
                               {"MEDIA_RELAY_AT", std::string(op)},
                               {"MEDIA_RELAY_DO", std::string(what)}});
        return program_.start(std::move(env), laid_beside_relay(bin_.path()));
    }

    // Hands the act to the next poll; its call id.
    std::string hand(std::string_view name, Json arguments) {
        const std::string call = "c-" + std::to_string(handed_++);
        executor_.hand_out(Json::array({{{"name", name},
                                         {"call_id", call},
                                         {"nonce", "n-" + call},
                                         {"by", "Ada"},
                                         {"arguments", std::move(arguments)}}}));
        return call;
    }

    // The result the program posted for the call; null when none came in time.
    Json result_of(const std::string& call) {
        for (const auto until = std::chrono::steady_clock::now() + kAnswersWithin;
             std::chrono::steady_clock::now() < until && !program_.started().ended();) {
            for (const auto& request : executor_.requests())
                if (request.method == "POST" && request.path == "/api/executor/acts/" + call)
                    return base::json::parse(request.body).value_or(Json::object())["result"];
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no answer to " << call;
        return nullptr;
    }

    Json answer(std::string_view name, Json arguments) { return result_of(hand(name, std::move(arguments))); }

    // Whether the relays' log comes to hold `count` lines that end with `what`.
    bool logged(std::string_view what, std::size_t count = 1) {
        return test_support::eventually([&] {
            std::size_t found = 0;
            const std::string log = test_support::read_file(log_);
            for (std::size_t at = 0; (at = log.find(what, at)) != std::string::npos; at += what.size())
                found += at + what.size() == log.size() || log[at + what.size()] == '\n';
            return found >= count;
        });
    }

    void open_gate() { test_support::write_file(gate_, ""); }

    // The granted file at `name` made a link to `target`, as one rename.
    void swap_for_link(const fs::path& name, const fs::path& target) {
        const fs::path link = name.parent_path() / "link-being-made";
        fs::create_symlink(target, link);
        fs::rename(link, name);
    }

    test_support::TempDir bin_;
    test_support::TempDir relay_;
    const fs::path log_ = relay_.path() / "relay.log";
    const fs::path gate_ = relay_.path() / "gate";
    test_support::PairedProgram program_;
    const fs::path& home_ = program_.home();
    // Beside the granted home, never granted.
    const fs::path secret_ = test_support::write_file(home_.parent_path() / "private" / "secret.pdf",
                                                      test_support::pdf_of({{.lines = {kSecretWords}}}));
    test_support::Executor& executor_ = program_.executor();
    std::size_t handed_ = 0;
};

TEST_F(ProgramMediaWorker, APdfSwappedForALinkWhileItsOpeningIsHeldIsReadAsTheFileHeld) {
    test_support::write_file(home_ / "report.pdf", test_support::pdf_of({{.lines = {kOwnWords}}}));
    ASSERT_TRUE(start("open", "hold"));
    const std::string call = hand("ComputerReadFile", {{"path", "~/report.pdf"}});
    ASSERT_TRUE(logged("holding open"));
    swap_for_link(home_ / "report.pdf", secret_);
    open_gate();
    const Json read = result_of(call);
    EXPECT_EQ(read["success"], true) << read.dump();
    EXPECT_NE(read.dump().find(kOwnWords), std::string::npos) << read.dump();
    EXPECT_EQ(read.dump().find(kSecretWords), std::string::npos) << read.dump();
}

TEST_F(ProgramMediaWorker, APdfSwappedForALinkWhileItsChangeIsHeldIsNeverWhatIsWritten) {
    const fs::path form =
        test_support::write_file(home_ / "form.pdf", test_support::pdf_of({{.lines = {kOwnWords}}}));
    const std::string secret_bytes = test_support::read_file(secret_);
    ASSERT_TRUE(start("change", "hold"));
    ASSERT_EQ(answer("ComputerReadFile", {{"path", "~/form.pdf"}})["success"], true);
    const std::string call =
        hand("ComputerEditFile",
             {{"path", "~/form.pdf"}, {"edits", {{{"op", "rotate_page"}, {"at", "page 1"}, {"by", 90}}}}});
    ASSERT_TRUE(logged("holding change"));
    swap_for_link(form, secret_);
    open_gate();
    const Json edited = result_of(call);
    EXPECT_EQ(test_support::read_file(secret_), secret_bytes);
    // Refused as changed meanwhile, or the granted file changed: never the secret's words written there.
    if (edited["success"] == true) {
        EXPECT_NE(words_of(form).find(kOwnWords), std::string::npos) << edited.dump();
    }
    EXPECT_EQ(words_of(form).find(kSecretWords), std::string::npos) << edited.dump();
}

TEST_F(ProgramMediaWorker, APdfPutInSwappedForALinkWhileItsOpeningIsHeldPutsInTheFileHeld) {
    const fs::path plan =
        test_support::write_file(home_ / "plan.pdf", test_support::pdf_of({{.lines = {"The plan itself"}}}));
    const fs::path extra =
        test_support::write_file(home_ / "extra.pdf", test_support::pdf_of({{.lines = {kOwnWords}}}));
    ASSERT_TRUE(start("source", "hold"));
    ASSERT_EQ(answer("ComputerReadFile", {{"path", "~/plan.pdf"}})["success"], true);
    const std::string call =
        hand("ComputerEditFile",
             {{"path", "~/plan.pdf"},
              {"edits", {{{"op", "insert_pages"}, {"after", "page 1"}, {"from", "~/extra.pdf"}}}}});
    ASSERT_TRUE(logged("holding source"));
    swap_for_link(extra, secret_);
    open_gate();
    const Json edited = result_of(call);
    EXPECT_EQ(edited["success"], true) << edited.dump();
    const std::string words = words_of(plan);
    EXPECT_NE(words.find(kOwnWords), std::string::npos) << words;
    EXPECT_EQ(words.find(kSecretWords), std::string::npos) << words;
}

TEST_F(ProgramMediaWorker, AnEditWhoseWorkerEndsAfterTheWriteLeavesTheFileAndFails) {
    const fs::path form =
        test_support::write_file(home_ / "form.pdf", test_support::pdf_of({{.lines = {kOwnWords}}}, true));
    const std::string before = test_support::read_file(form);
    ASSERT_TRUE(start("write", "end-after"));
    ASSERT_EQ(answer("ComputerReadFile", {{"path", "~/form.pdf"}})["success"], true);
    const Json edited =
        answer("ComputerEditFile",
               {{"path", "~/form.pdf"}, {"anchor", {{"at", "field:Name"}}}, {"new_string", "Bea"}});
    EXPECT_TRUE(logged("ended after write"));
    EXPECT_EQ(edited["success"], false) << edited.dump();
    EXPECT_EQ(edited["receipt"], "The app did not answer in time.") << edited.dump();
    EXPECT_EQ(test_support::read_file(form), before);
}

TEST_F(ProgramMediaWorker, TwoWorkersThatClaimGigabytesCostTheProgramNextToNothing) {
    const std::string picture = test_support::png_of(test_support::text_bitmap({"Two pictures"}));
    test_support::write_file(home_ / "one.png", picture);
    test_support::write_file(home_ / "two.png", picture);
    // Each worker first holds its call, so that what the program holds is counted from there.
    ASSERT_TRUE(start("decode", "lie", {{"MEDIA_RELAY_CLAIM", std::to_string(kClaimed)}}));
    hand("ComputerReadFile", {{"path", "~/one.png"}});
    ASSERT_TRUE(logged("holding decode"));
    hand("ComputerReadFile", {{"path", "~/two.png"}});
    ASSERT_TRUE(logged("holding decode", 2));
    const pid_t pid = program_.started().pid();
    const std::int64_t from = resident(pid);
    test_support::forget_peak(pid);
    open_gate();
    // Each has sent its claim and a mebibyte of it, which the program has read.
    ASSERT_TRUE(logged("lied at decode", 2));
    const std::int64_t most = test_support::peak_memory(pid);
    ASSERT_GT(from, 0);
    EXPECT_LT(most - from, kMostGrowth) << "from " << from << " to " << most;
}

TEST_F(ProgramMediaWorker, APdfWhoseFormTakesItsReaderMinutesIsReadByItsWords) {
    test_support::write_file(home_ / "fuzzed.pdf",
                             test_support::pdf_named_again_and_again("Words of the fuzzed report"));
    ASSERT_TRUE(start("", ""));
    const Json read = answer("ComputerReadFile", {{"path", "~/fuzzed.pdf"}});
    EXPECT_EQ(read["success"], true) << read.dump();
    EXPECT_EQ(read["content"], "[page 1]\nWords of the fuzzed report") << read.dump();
}

}  // namespace
